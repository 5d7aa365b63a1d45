#pragma once

// The seam between the Windows services of this layer and the devices behind
// them. A backend presents HID interfaces (simulated devices, or real ones
// through hidapi); the layer turns them into handles and overlapped I/O.

#include "platform/clock.h"
#include "platform/usb_device.h"
#include "platform/win32_api.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

// Completion of one started operation. The backend calls complete() exactly
// once, from any thread, with a Windows error code (ERROR_SUCCESS on success)
// and the bytes transferred, holding none of the locks its abort() takes;
// never for an operation it gave up to abort().
class IoCompletion {
public:
    virtual void complete(DWORD error, DWORD bytes) = 0;

protected:
    ~IoCompletion() = default;
};

struct HidIdentity {
    USHORT vendor_id = 0;
    USHORT product_id = 0;
    USHORT version_number = 0;
    std::u16string manufacturer;   // empty: the query fails
    std::u16string product;        // empty: the query fails
};

// One open handle on a device.
class HidConnection {
public:
    // Ends whatever is still started (ERROR_OPERATION_ABORTED) before it returns.
    virtual ~HidConnection() = default;

    // False when the request is rejected at once (as for a device that is gone):
    // the completion is then never called. Otherwise the completion is called
    // once the report has travelled, failed, or been cancelled, possibly before
    // start_* returns.
    virtual bool start_write(const uint8_t *report, DWORD length, IoCompletion *done) = 0;
    // The report goes into `buffer`, Windows-style (slot byte, then the report),
    // when the read completes; the bytes past the count keep what was there.
    virtual bool start_read(uint8_t *buffer, DWORD length, IoCompletion *done) = 0;

    // Takes a started operation out of the traffic, at once. True when it
    // was still pending: the backend then never completes it nor touches its
    // buffer again, and the layer completes it late, as Windows completes a
    // cancelled transfer. False when it has completed, or is completing, by itself.
    virtual bool abort(IoCompletion *operation) = 0;

    // False when the device no longer answers the query.
    virtual bool identity(HidIdentity *out) = 0;
};

// One interface as the system lists it.
struct ListedInterface {
    std::u16string path;
    bool present;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;

    // The interface paths present now, Windows-style
    // (\\?\hid#vid_04d8&pid_003c#...#{4d1e55b2-f16f-11cf-88cb-001111000030}).
    virtual std::vector<std::u16string> present_interfaces() = 0;

    // The interfaces the system lists, in its enumeration order: those
    // present now and, among them, those of devices that were plugged in
    // before and are gone (Windows keeps every device it has seen). Unless
    // a backend knows of such devices, the present ones alone.
    virtual std::vector<ListedInterface> listed_interfaces()
    {
        std::vector<ListedInterface> listed;
        for (std::u16string &path : present_interfaces())
            listed.push_back({std::move(path), true});
        return listed;
    }

    // Null when the path is not present or cannot be opened (SetLastError tells why).
    virtual std::unique_ptr<HidConnection> open(const std::u16string &path) = 0;

    // False for devices that only stand in for the Kest I (a simulator, a test
    // double, a device faked below hidapi): only they may receive the
    // stand-in firmware image. A backend that does not say counts as real.
    virtual bool presents_real_hardware() const { return true; }

    // The USB devices with the Kest I's ids, those without a HID interface
    // included. A backend that does not say lists none.
    virtual std::vector<UsbDevice> usb_devices() { return {}; }
};

} // namespace platform
