/*
 * Implements the HidD attribute and string queries on device handles. Each call looks the device
 * up, asks its connection for the whole identity, and copies out the part wanted. A device that no
 * longer answers fails with ERROR_DEVICE_NOT_CONNECTED.
 */
#include "platform/handle_table.h"
#include "platform/hid_device.h"
#include "platform/hid_guid.h"

#include <algorithm>
#include <cstring>

using platform::HidDevice;
using platform::handles::find_or_fail;
using platform::HidIdentity;

namespace {

bool query_identity(HANDLE device, HidIdentity *identity)
{
    const std::shared_ptr<HidDevice> hid = find_or_fail<HidDevice>(device);
    if (!hid)
        return false;
    if (!hid->identity(identity)) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    return true;
}

// A text that does not fit fills the buffer, without a terminating NUL.
BOOLEAN copy_string(const std::u16string &text, PVOID buffer, ULONG buffer_length)
{
    // An empty text stands for a query the device does not answer, so the call fails instead of
    // writing an empty string.
    if (text.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!buffer) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // Odd byte counts round down: 9 bytes hold 4 WCHARs, so a 5-character text fills them with no
    // NUL, and the call still succeeds.
    const size_t capacity = buffer_length / sizeof(WCHAR);
    const size_t copied = std::min(text.size() + 1, capacity);
    std::memcpy(buffer, text.c_str(), copied * sizeof(WCHAR));
    return TRUE;
}

} // namespace

void HidD_GetHidGuid(GUID *hid_guid)
{
    *hid_guid = platform::kHidInterfaceClass;
}

BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes)
{
    // The handle is checked before the Size field, so an unknown handle reports
    // ERROR_INVALID_HANDLE even when the structure is also wrong.
    if (!find_or_fail<HidDevice>(device))
        return FALSE;
    if (!attributes || attributes->Size != sizeof(HIDD_ATTRIBUTES)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HidIdentity identity;
    if (!query_identity(device, &identity))
        return FALSE;
    attributes->VendorID = identity.vendor_id;
    attributes->ProductID = identity.product_id;
    attributes->VersionNumber = identity.version_number;
    return TRUE;
}

BOOLEAN HidD_GetManufacturerString(HANDLE device, PVOID buffer, ULONG buffer_length)
{
    HidIdentity identity;
    if (!query_identity(device, &identity))
        return FALSE;
    return copy_string(identity.manufacturer, buffer, buffer_length);
}

BOOLEAN HidD_GetProductString(HANDLE device, PVOID buffer, ULONG buffer_length)
{
    HidIdentity identity;
    if (!query_identity(device, &identity))
        return FALSE;
    return copy_string(identity.product, buffer, buffer_length);
}
