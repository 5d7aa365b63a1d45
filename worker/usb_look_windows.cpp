/*
 * Lists the USB device nodes present through SetupAPI, keeps those whose hardware ids name the
 * Kest I, and turns each into a UsbUnit. For each match it gathers the location (falling back to
 * the instance id), the bound service and the Configuration Manager status into a DevnodeRecord.
 * usb_unit_of then drops composite parents and decides what stands between the unit and HID.
 */
#include "worker/usb_look.h"

#include "platform/windows_services.h"
#include "worker/windows_devnode.h"

#include <cfgmgr32.h>

#include <cwchar>
#include <vector>

// These asserts tie the header's constants to cfgmgr32's values, so code that never includes
// cfgmgr32 can still compare against them.
static_assert(static_cast<unsigned>(CM_PROB_DISABLED) == USB_PROBLEM_DISABLED, "a disabled device's problem code");
static_assert(static_cast<unsigned long>(DN_HAS_PROBLEM) == DEVNODE_HAS_PROBLEM,
              "the status flag of a device with a problem");

namespace {

// The Kest I's hardware id; Windows lists it with &REV_ or &MI_ behind it too.
const wchar_t KEST_HARDWARE_ID[] = L"USB\\VID_04D8&PID_003C";

// A registry property of the device as text (a REG_MULTI_SZ keeps its
// inner terminators); empty when it has none.
std::vector<wchar_t> device_property(HDEVINFO set, SP_DEVINFO_DATA *device, DWORD property)
{
    DWORD type = 0;
    DWORD needed = 0;
    // This call only asks for the size and fails for lack of a buffer, but it fills `needed`; 0
    // means the device has no such property.
    SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, nullptr, 0, &needed);
    if (needed == 0)
        return {};
    // Two more terminators, for a value stored without its own.
    std::vector<wchar_t> text(needed / sizeof(wchar_t) + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, reinterpret_cast<BYTE *>(text.data()),
                                           needed, nullptr))
        return {};
    return text;
}

QString first_string(const std::vector<wchar_t> &text)
{
    return text.empty() ? QString() : QString::fromWCharArray(text.data());
}

bool names_the_kest(const std::vector<wchar_t> &hardware_ids)
{
    const QString kest = QString::fromWCharArray(KEST_HARDWARE_ID);
    // Walks a REG_MULTI_SZ: each string is followed by its terminator, and an empty string ends
    // the list. An empty vector is checked before data() is dereferenced.
    for (const wchar_t *id = hardware_ids.data(); !hardware_ids.empty() && *id; id += wcslen(id) + 1) {
        const QString text = QString::fromWCharArray(id);
        // The id must match whole or be followed by '&', so a &REV_ or &MI_ suffix matches but a
        // longer PID that merely begins the same does not.
        if (text.startsWith(kest, Qt::CaseInsensitive) &&
            (text.size() == kest.size() || text.at(kest.size()) == QLatin1Char('&')))
            return true;
    }
    return false;
}

QString instance_id(HDEVINFO set, SP_DEVINFO_DATA *device)
{
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, device, id, MAX_DEVICE_ID_LEN + 1, nullptr))
        return QString();
    return QString::fromWCharArray(id);
}

} // namespace

std::vector<UsbUnit> look_at_usb()
{
    std::vector<UsbUnit> units;
    // A null class with DIGCF_ALLCLASSES and the "USB" enumerator yields present devices of every
    // class that USB enumerated.
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return units;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // The loop ends when the index passes the last device. `device` is reused, and its cbSize
    // stays set.
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        if (!names_the_kest(device_property(set, &device, SPDRP_HARDWAREID)))
            continue;
        DevnodeRecord record;
        record.location = first_string(device_property(set, &device, SPDRP_LOCATION_INFORMATION));
        if (record.location.isEmpty())
            record.location = instance_id(set, &device);
        record.service = first_string(device_property(set, &device, SPDRP_SERVICE));
        ULONG status = 0;
        ULONG problem = 0;
        // A node that went away meanwhile is no longer there to tell of.
        if (CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) != CR_SUCCESS)
            continue;
        record.status = status;
        record.problem = problem;
        if (const std::optional<UsbUnit> unit = usb_unit_of(record))
            units.push_back(*unit);
    }
    // This is reached on every path once the list exists; the continues stay inside the loop.
    SetupDiDestroyDeviceInfoList(set);
    return units;
}
