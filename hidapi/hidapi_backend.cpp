/*
 * Implements the platform HID backend on hidapi. present_interfaces enumerates devices and keeps,
 * as unique interface paths, those whose report descriptor yields frame reports. open maps such a
 * path back to a hidapi path, enumerates again for identity and frame reports, opens the device
 * and wraps it in a HidapiConnection. Failures are reported through SetLastError, in the manner of
 * Windows. The mutex guards only the set of paths already reported as lacking frame reports, so
 * each path is logged once across all calls.
 */
#include "hidapi/hidapi_backend.h"

#include "hidapi/hidapi_connection.h"
#include "hidapi/hidapi_path.h"
#include "hidapi/hidapi_text.h"
#include "hidapi/udev_usb_devices.h"

#include <QDebug>

#include <algorithm>
#include <cerrno>

namespace hidapi {
namespace {

// Longer than any USB string descriptor (126 code units).
constexpr size_t string_capacity = 256;

using StringQuery = int (HidapiLibrary::*)(hid_device *, wchar_t *, size_t);

// Returns an empty string when the query fails. The buffer starts zeroed, so a string shorter than
// the buffer is followed by zeros.
std::u16string device_string(HidapiLibrary &library, StringQuery query, hid_device *device)
{
    wchar_t text[string_capacity] = {};
    if ((library.*query)(device, text, string_capacity) != 0)
        return {};
    return utf16_from_wide(text, string_capacity);
}

} // namespace

HidapiBackend::HidapiBackend(std::shared_ptr<HidapiLibrary> library, FrameDeviceIds frame_device,
                             HidapiDevices devices)
    : library(std::move(library)), frame_device(frame_device), devices(devices)
{
}

std::optional<FrameReports> HidapiBackend::frame_reports_of(const hid_device_info &info)
{
    const std::optional<FrameReports> reports = ReportDescriptor(library->report_descriptor(info.path)).frame_reports();
    // A device without frame reports but with other IDs is dropped silently; only one with
    // frame_device's IDs gets a debug message.
    if (reports || info.vendor_id != frame_device.vendor_id || info.product_id != frame_device.product_id)
        return reports;
    std::lock_guard<std::mutex> lock(mutex);
    // insert's second member is true only the first time a path is seen.
    if (told_passed_by.insert(info.path).second)
        qDebug() << "No 64-byte input and output reports in the report descriptor, not a Kest I:"
                 << QString::fromLocal8Bit(info.path);
    return std::nullopt;
}

std::vector<std::u16string> HidapiBackend::present_interfaces()
{
    std::vector<std::u16string> paths;
    hid_device_info *devices = library->enumerate(0, 0);
    for (const hid_device_info *info = devices; info != nullptr; info = info->next) {
        if (info->path == nullptr || !frame_reports_of(*info))
            continue;
        // hidapi lists a device once per top-level collection; Windows once per interface.
        const std::u16string path = hidapi_interface_path(info->vendor_id, info->product_id, info->path);
        // The linear search keeps the paths in first-seen order.
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    // The enumeration is freed only after every path has been copied out of it.
    library->free_enumeration(devices);
    return paths;
}

std::vector<platform::UsbDevice> HidapiBackend::usb_devices()
{
    return udev_usb_devices(0x04D8, 0x003C);
}

std::unique_ptr<platform::HidConnection> HidapiBackend::open(const std::u16string &path)
{
    const std::optional<std::string> hidapi_path = hidapi_path_from_interface(path);
    if (!hidapi_path) {
        // A path that cannot be mapped reads the same as a device that is gone.
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }

    // The attributes come with the enumeration, not from the open device.
    platform::HidIdentity identity;
    std::optional<FrameReports> reports;
    hid_device_info *devices = library->enumerate(0, 0);
    for (const hid_device_info *info = devices; info != nullptr; info = info->next) {
        if (info->path == nullptr || *hidapi_path != info->path)
            continue;
        // Not listed without its frame reports.
        reports = frame_reports_of(*info);
        identity.vendor_id = info->vendor_id;
        identity.product_id = info->product_id;
        identity.version_number = info->release_number;
        break;
    }
    library->free_enumeration(devices);
    // This covers both a path missing from the enumeration and an entry without frame reports.
    if (!reports) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }

    hid_device *device = library->open_path(hidapi_path->c_str());
    if (device == nullptr) {
        // Typically no permission on the hidraw node (see the udev rule).
        const int reason = errno;
        SetLastError(reason == EACCES || reason == EPERM ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE);
        return nullptr;
    }
    // A failed string query leaves the manufacturer or product empty; the open still succeeds.
    identity.manufacturer = device_string(*library, &HidapiLibrary::get_manufacturer_string, device);
    identity.product = device_string(*library, &HidapiLibrary::get_product_string, device);
    return std::make_unique<HidapiConnection>(library, device, std::move(identity), *reports);
}

std::shared_ptr<platform::HidBackend> make_hidapi_backend(FrameDeviceIds frame_device, HidapiDevices devices)
{
    return std::make_shared<HidapiBackend>(system_hidapi_library(), frame_device, devices);
}

} // namespace hidapi
