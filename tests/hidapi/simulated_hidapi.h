#pragma once

// A stand-in for libhidapi (hidraw flavour) whose devices are HidBackend
// devices, the simulated Kest I above all: hid_write hands the buffer on as
// the device's report, hid_read_timeout returns what the device sends without
// a report id, as hidraw does for unnumbered reports. Other devices of the
// host can be listed beside it. Every call is on record.

#include "report_descriptors.h"

#include "platform/hid_backend.h"
#include "hidapi/hidapi_backend.h"
#include "hidapi/hidapi_library.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hidapi_test {

// The simulated Kest I's ids, which the backend speaks frames to.
constexpr hidapi::FrameDeviceIds kest_ids{0x04D8, 0x003C};

// A device that is only listed (a keyboard, a second interface...).
struct ListedDevice {
    std::string path;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint16_t release_number = 0;
    std::wstring manufacturer;
    std::wstring product;
    std::vector<uint8_t> descriptor = unnumbered_reports().descriptor;
};

class SimulatedHidapi final : public hidapi::HidapiLibrary {
public:
    // The interfaces of `device` appear as /dev/hidraw<first_node>, <first_node + 1>...
    explicit SimulatedHidapi(std::shared_ptr<platform::HidBackend> device, int first_node = 0);
    ~SimulatedHidapi() override;

    void list(const ListedDevice &device) { listed.push_back(device); }
    // The report descriptor of `device`'s nodes (by default unnumbered 64-byte reports).
    void describe_device(const std::vector<uint8_t> &descriptor) { device_descriptor = descriptor; }
    // hid_open_path fails for every device and leaves `error` in errno
    // (EACCES: a hidraw node without access rights); 0: it opens again.
    void deny_open(int error) { open_error = error; }
    // The device is unplugged below hidapi: it leaves the enumeration and every
    // call on an open handle fails, as on a removed hidraw node.
    void vanish() { vanished = true; }

    std::vector<std::vector<uint8_t>> written() const;
    int open_handles() const;
    int reads_running() const { return reads_in_call; }
    int read_calls() const { return read_call_count; }

    hid_device_info *enumerate(unsigned short vendor_id, unsigned short product_id) override;
    void free_enumeration(hid_device_info *devices) override;
    hid_device *open_path(const char *path) override;
    void close(hid_device *device) override;
    int write(hid_device *device, const unsigned char *data, size_t length) override;
    int read_timeout(hid_device *device, unsigned char *data, size_t length, int milliseconds) override;
    int get_manufacturer_string(hid_device *device, wchar_t *text, size_t max_length) override;
    int get_product_string(hid_device *device, wchar_t *text, size_t max_length) override;
    std::vector<uint8_t> report_descriptor(const char *path) override;

private:
    struct Handle;
    class Transfer;

    std::string node_for(const std::u16string &interface_path);
    Handle *handle_of(hid_device *device);
    int device_string(hid_device *device, bool manufacturer, wchar_t *text, size_t max_length);

    const std::shared_ptr<platform::HidBackend> device;
    const int first_node;
    std::vector<ListedDevice> listed;
    std::vector<uint8_t> device_descriptor = unnumbered_reports().descriptor;
    std::atomic<int> open_error{0};
    std::atomic<bool> vanished{false};
    std::atomic<int> reads_in_call{0};
    std::atomic<int> read_call_count{0};

    mutable std::mutex mutex;
    std::map<std::u16string, std::string> nodes;   // interface path -> /dev/hidrawN
    std::vector<std::unique_ptr<Handle>> handles;
    std::vector<std::vector<uint8_t>> writes;
};

} // namespace hidapi_test
