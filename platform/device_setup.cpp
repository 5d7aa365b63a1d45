/*
 * Implements the SetupDi enumeration calls over a snapshot of the interfaces the bus has seen.
 * SetupDiGetClassDevsW takes the matching interfaces into a DeviceInfoList and returns it as a
 * handle. SetupDiEnumDeviceInterfaces reports one entry by index and stores index + 1 in Reserved.
 * SetupDiGetDeviceInterfaceDetailW reads Reserved back to find the path, following the usual
 * two-call size query. SetupDiDestroyDeviceInfoList removes the handle. Later bus changes never
 * alter a list already made.
 */
#include "platform/bus_state.h"
#include "platform/handle_table.h"
#include "platform/hid_guid.h"

#include <cstring>

using platform::ListedInterface;
using platform::handles::find_or_fail;

namespace {

// A snapshot of the interfaces, taken when the list was built.
class DeviceInfoList : public platform::KernelObject {
public:
    explicit DeviceInfoList(std::vector<ListedInterface> interfaces) : interfaces(std::move(interfaces)) {}
    platform::ObjectKind kind() const override { return platform::ObjectKind::DeviceInfoList; }

    // Const, so each index handed out by the enumerate call keeps naming the same entry for the
    // whole life of the list.
    const std::vector<ListedInterface> interfaces;
};

constexpr DWORD kInterfaceActive = 0x1;   // SPINT_ACTIVE

} // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID *class_guid, LPCWSTR, HWND, DWORD flags)
{
    std::vector<ListedInterface> interfaces;
    // Every interface here is a HID one: another class has none.
    if ((flags & DIGCF_ALLCLASSES) || platform::is_hid_interface_class(class_guid)) {
        for (ListedInterface &seen : platform::seen_interfaces()) {
            // Without DIGCF_PRESENT, the interfaces of gone devices are listed too, with present
            // false.
            if (seen.present || !(flags & DIGCF_PRESENT))
                interfaces.push_back(std::move(seen));
        }
    }
    return platform::handles::insert(std::make_shared<DeviceInfoList>(std::move(interfaces)));
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO list, PSP_DEVINFO_DATA, const GUID *interface_class, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA interface_data)
{
    const std::shared_ptr<DeviceInfoList> info = find_or_fail<DeviceInfoList>(list);
    if (!info)
        return FALSE;
    if (!interface_data || interface_data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // Past the end, and for any class other than HID, enumeration ends with ERROR_NO_MORE_ITEMS;
    // callers loop on index until they get it.
    if (!platform::is_hid_interface_class(interface_class) || index >= info->interfaces.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    interface_data->InterfaceClassGuid = platform::kHidInterfaceClass;
    // Gone devices come back with Flags 0, not marked active.
    interface_data->Flags = info->interfaces[index].present ? kInterfaceActive : 0;
    // Names the entry of this list for the detail query.
    interface_data->Reserved = ULONG_PTR(index) + 1;
    return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA interface_data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detail_size,
                                      LPDWORD required_size, PSP_DEVINFO_DATA)
{
    const std::shared_ptr<DeviceInfoList> info = find_or_fail<DeviceInfoList>(list);
    if (!info)
        return FALSE;
    // Reserved 0 means the data did not come from the enumerate call, and a value above the size
    // means it came from a larger list.
    if (!interface_data || interface_data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)
        || interface_data->Reserved == 0 || interface_data->Reserved > info->interfaces.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Example: Reserved 3 names index 2.
    const DWORD index = static_cast<DWORD>(interface_data->Reserved - 1);
    const std::u16string &path = info->interfaces[index].path;
    // needed covers the fixed head up to DevicePath plus the path and its NUL in WCHARs; a
    // 10-character path needs that offset plus 11 WCHARs.
    const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)
                                            + (path.size() + 1) * sizeof(WCHAR));

    // Size query: a null buffer must come with size 0, and it reports needed and fails with
    // ERROR_INSUFFICIENT_BUFFER, as callers expect on the first of their two calls.
    if (!detail) {
        if (detail_size != 0) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        if (required_size)
            *required_size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // cbSize must be the size of the fixed structure, not the size of the whole buffer.
    if (detail_size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)
        || detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (detail_size < needed) {
        if (required_size)
            *required_size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Copies the path together with its terminating NUL.
    std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    if (required_size)
        *required_size = needed;
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list)
{
    // Only a handle naming a DeviceInfoList is removed; event and device handles stay open and
    // fail here.
    if (!platform::handles::remove(list, platform::ObjectKind::DeviceInfoList)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
