/*
 * Implements HidapiLibrary over the installed libhidapi by forwarding each call to the hid_
 * function of the same name. Report descriptors are read from sysfs, not through hidapi.
 * system_hidapi_library hands out one shared object: its construction calls hid_init, and hid_exit
 * runs when the static copy is destroyed at exit and every other holder has released it.
 */
#include "hidapi/hidapi_library.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace hidapi {
namespace {

// The kernel's limit for a report descriptor.
constexpr size_t descriptor_capacity = 4096;

// /dev/hidrawN's descriptor, as the kernel shows it in sysfs (readable by
// every user, unlike the node).
std::vector<uint8_t> sysfs_report_descriptor(const char *path)
{
    // Example: "/dev/hidraw3" gives name "/hidraw3" and the file
    // "/sys/class/hidraw/hidraw3/device/report_descriptor". A path with no '/', or whose last part
    // does not start with hidraw, gives an empty descriptor.
    const char *name = std::strrchr(path, '/');
    if (name == nullptr || std::strncmp(name + 1, "hidraw", 6) != 0)
        return {};
    const std::string file = std::string("/sys/class/hidraw") + name + "/device/report_descriptor";
    std::FILE *stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr)
        return {};
    std::vector<uint8_t> descriptor(descriptor_capacity);
    // The buffer shrinks to the bytes actually read, so a read error or an empty file gives an
    // empty descriptor.
    descriptor.resize(std::fread(descriptor.data(), 1, descriptor.size(), stream));
    std::fclose(stream);
    return descriptor;
}

class SystemHidapiLibrary final : public HidapiLibrary {
public:
    SystemHidapiLibrary() { hid_init(); }
    ~SystemHidapiLibrary() override { hid_exit(); }

    hid_device_info *enumerate(unsigned short vendor_id, unsigned short product_id) override
    {
        return hid_enumerate(vendor_id, product_id);
    }
    void free_enumeration(hid_device_info *devices) override { hid_free_enumeration(devices); }

    hid_device *open_path(const char *path) override { return hid_open_path(path); }
    void close(hid_device *device) override { hid_close(device); }

    int write(hid_device *device, const unsigned char *data, size_t length) override
    {
        return hid_write(device, data, length);
    }
    int read_timeout(hid_device *device, unsigned char *data, size_t length, int milliseconds) override
    {
        return hid_read_timeout(device, data, length, milliseconds);
    }

    int get_manufacturer_string(hid_device *device, wchar_t *text, size_t max_length) override
    {
        return hid_get_manufacturer_string(device, text, max_length);
    }
    int get_product_string(hid_device *device, wchar_t *text, size_t max_length) override
    {
        return hid_get_product_string(device, text, max_length);
    }

    std::vector<uint8_t> report_descriptor(const char *path) override { return sysfs_report_descriptor(path); }
};

} // namespace

std::shared_ptr<HidapiLibrary> system_hidapi_library()
{
    // hid_init/hid_exit are process-wide: one library object for the process.
    static const std::shared_ptr<HidapiLibrary> library = std::make_shared<SystemHidapiLibrary>();
    return library;
}

} // namespace hidapi
