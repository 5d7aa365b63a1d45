#pragma once

// The hidapi calls that the hidapi backend makes, behind an interface so that
// tests can put a device of their own behind it. Each call has the meaning and
// the results of the hidapi function of the same name; open_path, like
// hid_open_path, leaves the reason of a failed open in errno.
// report_descriptor, which this hidapi has no call for, reads the descriptor
// of a listed device by its path without opening it; empty when it cannot.

#include <hidapi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace hidapi {

class HidapiLibrary {
public:
    virtual ~HidapiLibrary() = default;

    virtual hid_device_info *enumerate(unsigned short vendor_id, unsigned short product_id) = 0;
    virtual void free_enumeration(hid_device_info *devices) = 0;

    virtual hid_device *open_path(const char *path) = 0;
    virtual void close(hid_device *device) = 0;

    virtual int write(hid_device *device, const unsigned char *data, size_t length) = 0;
    virtual int read_timeout(hid_device *device, unsigned char *data, size_t length, int milliseconds) = 0;

    virtual int get_manufacturer_string(hid_device *device, wchar_t *text, size_t max_length) = 0;
    virtual int get_product_string(hid_device *device, wchar_t *text, size_t max_length) = 0;

    virtual std::vector<uint8_t> report_descriptor(const char *path) = 0;
};

// The installed libhidapi (hidraw flavour).
std::shared_ptr<HidapiLibrary> system_hidapi_library();

} // namespace hidapi
