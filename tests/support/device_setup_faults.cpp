/*
 * Wraps three device-setup services at link time and changes their results according to fault
 * settings that tests make through device_setup_faults. The enumeration wrapper remembers the
 * index each interface record was last filled for. The detail wrapper looks that index up to
 * replace the reported size or to fail the buffered query. The settings and that map share one
 * function-local Faults instance behind its mutex.
 */
#include "tests/support/device_setup_faults.h"

#include <map>
#include <mutex>
#include <set>

namespace {

struct Faults {
    std::mutex mutex;
    bool fail_lists = false;
    std::set<DWORD> failing_details;
    std::map<DWORD, DWORD> reported_sizes;
    // The index each interface record was last filled for.
    std::map<const SP_DEVICE_INTERFACE_DATA *, DWORD> enumerated;
};

Faults &faults()
{
    static Faults instance;
    return instance;
}

} // namespace

namespace device_setup_faults {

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

// Leaves `enumerated` as it is: it only maps records to indices and changes no result by itself.
void clear()
{
    std::lock_guard<std::mutex> lock(faults().mutex);
    faults().fail_lists = false;
    faults().failing_details.clear();
    faults().reported_sizes.clear();
}

} // namespace device_setup_faults

extern "C" {

HDEVINFO __real_SetupDiGetClassDevsW(const GUID *class_guid, LPCWSTR enumerator, HWND parent, DWORD flags);
BOOL __real_SetupDiEnumDeviceInterfaces(HDEVINFO list, PSP_DEVINFO_DATA device, const GUID *interface_class,
                                        DWORD index, PSP_DEVICE_INTERFACE_DATA interface_data);
BOOL __real_SetupDiGetDeviceInterfaceDetailW(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA interface_data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detail_size,
                                             LPDWORD required_size, PSP_DEVINFO_DATA device);

HDEVINFO __wrap_SetupDiGetClassDevsW(const GUID *class_guid, LPCWSTR enumerator, HWND parent, DWORD flags)
{
    {
        std::lock_guard<std::mutex> lock(faults().mutex);
        // Checked before the real call, so no list is created while the fault is on; the inner
        // scope drops the lock before the real call.
        if (faults().fail_lists) {
            SetLastError(ERROR_GEN_FAILURE);
            return INVALID_HANDLE_VALUE;
        }
    }
    return __real_SetupDiGetClassDevsW(class_guid, enumerator, parent, flags);
}

BOOL __wrap_SetupDiEnumDeviceInterfaces(HDEVINFO list, PSP_DEVINFO_DATA device, const GUID *interface_class,
                                        DWORD index, PSP_DEVICE_INTERFACE_DATA interface_data)
{
    const BOOL found = __real_SetupDiEnumDeviceInterfaces(list, device, interface_class, index, interface_data);
    if (found) {
        std::lock_guard<std::mutex> lock(faults().mutex);
        // Keyed by the caller's record address, so a record reused for another index is
        // overwritten and the detail query sees the index it was last filled for.
        faults().enumerated[interface_data] = index;
    }
    return found;
}

BOOL __wrap_SetupDiGetDeviceInterfaceDetailW(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA interface_data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detail_size,
                                             LPDWORD required_size, PSP_DEVINFO_DATA device)
{
    const BOOL result =
        __real_SetupDiGetDeviceInterfaceDetailW(list, interface_data, detail, detail_size, required_size, device);
    // Saved at once, because taking the lock and looking up the maps may change the last error; it
    // is set again before returning.
    const DWORD error = GetLastError();
    std::lock_guard<std::mutex> lock(faults().mutex);
    const auto enumerated = faults().enumerated.find(interface_data);
    if (enumerated == faults().enumerated.end())
        return result;
    const DWORD index = enumerated->second;
    const auto reported = faults().reported_sizes.find(index);
    // The size query: it always fails, telling the size.
    if (!detail && !result && error == ERROR_INSUFFICIENT_BUFFER && required_size
        && reported != faults().reported_sizes.end())
        *required_size = reported->second;
    // Only a detail query that really succeeded with a buffer is turned into a failure, so the
    // size query for the same index still behaves normally.
    if (detail && result && faults().failing_details.count(index) > 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    SetLastError(error);
    return result;
}

} // extern "C"
