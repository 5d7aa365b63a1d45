#pragma once

// A faked sysfs and /dev through umockdev: USB HID devices, each with its
// interface, its HID device and one hidraw node, as the kernel lays them out
// and as libudev and hidapi's hidraw library read them. A program started
// with environment() sees them; the test serves their I/O (handlers attached
// to each node, running on umockdev's own thread).

#include <umockdev.h>

#include <QProcessEnvironment>

#include <cstdint>
#include <string>
#include <vector>

namespace umockdev_test {

struct UsbHidDevice {
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint16_t release = 0;   // bcdDevice
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::vector<uint8_t> report_descriptor;
};

struct HidrawNode {
    std::string devnode;                // /dev/hidrawN, as the program sees it
    std::vector<std::string> syspaths;  // the USB device down to the hidraw node
    int master_fd = -1;                 // the pseudo-terminal behind the node
    int slave_fd = -1;                  // its other end, held by the test
};

// How a node leaves. hidapi learns of it from the node's hang-up; Wine's HID
// bus from udev's "remove" event, and a hang-up while it holds the node ends
// the bus for good.
enum class Leaving {
    HangUp,
    // "remove" first, a little after the device went (a write it took in
    // the same instant must complete first); the node's terminal stays open,
    // every read and write on it failing; sysfs lets go of it later. The
    // events reach a program only when this process runs under umockdev's
    // preload (umockdev-wrapper).
    Announced,
};

class HidrawTestbed {
public:
    explicit HidrawTestbed(Leaving leaving = Leaving::HangUp);
    ~HidrawTestbed();
    HidrawTestbed(const HidrawTestbed &) = delete;
    HidrawTestbed &operator=(const HidrawTestbed &) = delete;

    // On a USB port and under a node number never used before, as after a
    // re-enumeration; `handler` serves the node's ioctls, reads and writes.
    HidrawNode plug(const UsbHidDevice &device, UMockdevIoctlBase *handler);
    // A USB device on the next port whose interface has no HID device below
    // it: held by `driver`, or by none when it is empty. No node, nothing to
    // serve. Returns the port, as the system names it (1-2).
    std::string plug_without_hid(const UsbHidDevice &device, const std::string &driver);
    // Gone as on a pulled cable: the sysfs entries bottom-up, then the node
    // hangs up (poll() sees POLLHUP); or announced (see Leaving).
    void unplug(HidrawNode &node);
    // Takes announced departures their next step; call it often.
    void follow();

    // What a program needs to see these devices instead of the real ones,
    // with a lock between programs of the testbed's own.
    QProcessEnvironment environment() const;

private:
    struct Departure {
        HidrawNode node;
        int64_t since_ms;
        bool announced = false;
    };
    void remove_from_sysfs(const HidrawNode &node);

    UMockdevTestbed *testbed;
    const Leaving leaving;
    std::vector<Departure> departures;
    std::vector<int> kept_open;   // the terminals of announced departures
    int ports_used = 0;
    int nodes_used = 0;
};

} // namespace umockdev_test
