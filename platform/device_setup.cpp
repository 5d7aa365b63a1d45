#include "platform/bus_state.h"
#include "platform/handle_table.h"
#include "platform/hid_guid.h"
#include "platform/test_hooks.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>

using platform::SeenInterface;
using platform::handles::find_or_fail;

namespace {

// A snapshot of the interfaces, taken when the list was built.
class DeviceInfoList : public platform::KernelObject {
public:
    explicit DeviceInfoList(std::vector<SeenInterface> interfaces) : interfaces(std::move(interfaces)) {}
    platform::ObjectKind kind() const override { return platform::ObjectKind::DeviceInfoList; }

    const std::vector<SeenInterface> interfaces;
};

constexpr DWORD kInterfaceActive = 0x1;   // SPINT_ACTIVE

struct SetupFaults {
    std::mutex mutex;
    bool fail_lists = false;
    std::set<DWORD> failing_details;
    std::map<DWORD, DWORD> reported_sizes;
};

SetupFaults &faults()
{
    static SetupFaults setup_faults;
    return setup_faults;
}

} // namespace

namespace platform::test_hooks {

void fail_device_info_lists(bool fail)
{
    std::lock_guard<std::mutex> lock(faults().mutex);
    faults().fail_lists = fail;
}

void fail_interface_detail(DWORD index)
{
    std::lock_guard<std::mutex> lock(faults().mutex);
    faults().failing_details.insert(index);
}

void report_interface_detail_size(DWORD index, DWORD size)
{
    std::lock_guard<std::mutex> lock(faults().mutex);
    faults().reported_sizes[index] = size;
}

void clear_device_setup_faults()
{
    std::lock_guard<std::mutex> lock(faults().mutex);
    faults().fail_lists = false;
    faults().failing_details.clear();
    faults().reported_sizes.clear();
}

} // namespace platform::test_hooks

HDEVINFO SetupDiGetClassDevsW(const GUID *class_guid, LPCWSTR, HWND, DWORD flags)
{
    {
        std::lock_guard<std::mutex> lock(faults().mutex);
        if (faults().fail_lists) {
            SetLastError(ERROR_GEN_FAILURE);
            return INVALID_HANDLE_VALUE;
        }
    }
    std::vector<SeenInterface> interfaces;
    // Every interface here is a HID one: another class has none.
    if ((flags & DIGCF_ALLCLASSES) || platform::is_hid_interface_class(class_guid)) {
        for (SeenInterface &seen : platform::seen_interfaces()) {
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
    if (!platform::is_hid_interface_class(interface_class) || index >= info->interfaces.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    interface_data->InterfaceClassGuid = platform::kHidInterfaceClass;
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
    if (!interface_data || interface_data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)
        || interface_data->Reserved == 0 || interface_data->Reserved > info->interfaces.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD index = static_cast<DWORD>(interface_data->Reserved - 1);
    const std::u16string &path = info->interfaces[index].path;
    DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)
                                      + (path.size() + 1) * sizeof(WCHAR));
    bool detail_fails = false;
    {
        std::lock_guard<std::mutex> lock(faults().mutex);
        const auto reported = faults().reported_sizes.find(index);
        if (!detail && reported != faults().reported_sizes.end())
            needed = reported->second;
        detail_fails = faults().failing_details.count(index) > 0;
    }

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
    if (detail_fails) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    if (required_size)
        *required_size = needed;
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list)
{
    if (!platform::handles::remove(list, platform::ObjectKind::DeviceInfoList)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
