#include "hidapi/hidapi_library.h"

namespace hidapi {
namespace {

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
};

} // namespace

std::shared_ptr<HidapiLibrary> system_hidapi_library()
{
    // hid_init/hid_exit are process-wide: one library object for the process.
    static const std::shared_ptr<HidapiLibrary> library = std::make_shared<SystemHidapiLibrary>();
    return library;
}

} // namespace hidapi
