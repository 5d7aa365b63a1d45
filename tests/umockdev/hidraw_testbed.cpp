#include "hidraw_testbed.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace umockdev_test {
namespace {

std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
    return text;
}

std::string upper_hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

std::string hex_bytes(const std::vector<uint8_t> &bytes)
{
    std::string text;
    for (uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

// The interface's link to the driver bound to it, as sysfs has it.
std::string driver_link(const std::string &driver)
{
    return driver.empty() ? std::string() : "L: driver=../../../../../../bus/usb/drivers/" + driver + "\n";
}

// As the kernel writes it in the uevent of the device and its interfaces.
std::string product_text(const UsbHidDevice &device)
{
    char product[32];
    std::snprintf(product, sizeof product, "%x/%x/%x", device.vendor_id, device.product_id, device.release);
    return product;
}

std::string usb_device_description(const std::string &usb, const UsbHidDevice &device, int port)
{
    const std::string product = product_text(device);
    return "P: " + usb + "\n"
           "N: bus/usb/001/" + std::to_string(100 + port) + "\n"
           "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: PRODUCT=" + product + "\n"
           "A: idVendor=" + hex4(device.vendor_id) + "\nA: idProduct=" + hex4(device.product_id) + "\n"
           "A: bcdDevice=" + hex4(device.release) + "\n"
           "A: manufacturer=" + device.manufacturer + "\nA: product=" + device.product + "\n"
           "A: serial=" + device.serial + "\nA: busnum=1\nA: devnum=" + std::to_string(100 + port) + "\n"
           "\n";
}

void check(gboolean done, GError *error, const char *what)
{
    if (!done)
        qFatal("umockdev: %s: %s", what, error ? error->message : "failed");
}

} // namespace

HidrawTestbed::HidrawTestbed(Leaving leaving) : testbed(umockdev_testbed_new()), leaving(leaving) {}

HidrawTestbed::~HidrawTestbed()
{
    for (int fd : kept_open)
        close(fd);
    g_object_unref(testbed);
}

HidrawNode HidrawTestbed::plug(const UsbHidDevice &device, UMockdevIoctlBase *handler)
{
    const int port = ++ports_used;
    const int number = nodes_used++;
    const std::string ids = upper_hex4(device.vendor_id) + ":" + upper_hex4(device.product_id);
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(port);
    const std::string interface = usb + "/1-" + std::to_string(port) + ":1.0";
    const std::string hid = interface + "/0003:" + ids + "." + upper_hex4(unsigned(port));
    const std::string hidraw_name = "hidraw" + std::to_string(number);
    const std::string hidraw = hid + "/hidraw/" + hidraw_name;
    const std::string product = product_text(device);
    const std::string description =
        usb_device_description(usb, device, port) +
        "P: " + interface + "\n"
        "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: PRODUCT=" + product + "\nA: bInterfaceNumber=00\n" +
        driver_link("usbhid") +
        "\n"
        "P: " + hid + "\n"
        "E: SUBSYSTEM=hid\nE: HID_ID=0003:0000" + ids.substr(0, 4) + ":0000" + ids.substr(5) + "\n"
        "E: HID_NAME=" + device.manufacturer + " " + device.product + "\n"
        "E: HID_UNIQ=" + device.serial + "\nE: HID_PHYS=usb-0000:00:14.0-" + std::to_string(port) + "/input0\n"
        "H: report_descriptor=" + hex_bytes(device.report_descriptor) + "\n"
        "\n"
        "P: " + hidraw + "\n"
        "N: " + hidraw_name + "\n"
        "E: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/" + hidraw_name + "\n"
        // Without this link hidapi finds no HID device above the node.
        "L: device=../../../0003:" + ids + "." + upper_hex4(unsigned(port)) + "\n";
    HidrawNode node;
    node.devnode = "/dev/" + hidraw_name;
    // Served before it exists: a program that hears of it opens it at once.
    GError *error = nullptr;
    check(umockdev_testbed_attach_ioctl(testbed, node.devnode.c_str(), handler, &error), error, "attach_ioctl");
    check(umockdev_testbed_add_from_string(testbed, description.c_str(), &error), error, "add_from_string");

    node.syspaths = {"/sys" + usb, "/sys" + interface, "/sys" + hid, "/sys" + hidraw};
    node.master_fd = umockdev_testbed_get_dev_fd(testbed, node.devnode.c_str());

    // The node is a pseudo-terminal. hidapi finds the device of an open node
    // with fstat(): its numbers must lead back to the hidraw entry.
    gchar *root = umockdev_testbed_get_root_dir(testbed);
    const std::string root_dir = root;
    g_free(root);
    const std::string slave = root_dir + "/dev/" + hidraw_name;
    struct stat status {};
    if (stat(slave.c_str(), &status) != 0)
        qFatal("umockdev: no node %s", slave.c_str());
    const std::string major_number = std::to_string(major(status.st_rdev));
    const std::string minor_number = std::to_string(minor(status.st_rdev));
    const std::string numbers = major_number + ":" + minor_number;
    umockdev_testbed_set_attribute(testbed, node.syspaths[3].c_str(), "dev", numbers.c_str());
    umockdev_testbed_set_property(testbed, node.syspaths[3].c_str(), "MAJOR", major_number.c_str());
    umockdev_testbed_set_property(testbed, node.syspaths[3].c_str(), "MINOR", minor_number.c_str());
    const std::string char_links = root_dir + "/sys/dev/char";
    g_mkdir_with_parents(char_links.c_str(), 0755);
    const std::string link = char_links + "/" + numbers;
    unlink(link.c_str());
    if (symlink(("../../devices" + hidraw.substr(std::string("/devices").size())).c_str(), link.c_str()) != 0)
        qFatal("umockdev: cannot link %s", link.c_str());

    // The test's end: raw, so that one byte makes the node readable for poll().
    node.slave_fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (node.slave_fd < 0)
        qFatal("umockdev: cannot open %s", slave.c_str());
    termios mode {};
    tcgetattr(node.slave_fd, &mode);
    cfmakeraw(&mode);
    tcsetattr(node.slave_fd, TCSANOW, &mode);
    return node;
}

std::string HidrawTestbed::plug_without_hid(const UsbHidDevice &device, const std::string &driver)
{
    const int port = ++ports_used;
    const std::string name = "1-" + std::to_string(port);
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/" + name;
    const std::string description = usb_device_description(usb, device, port) +
                                    "P: " + usb + "/" + name + ":1.0\n"
                                    "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: PRODUCT=" + product_text(device) +
                                    "\nA: bInterfaceNumber=00\n" + driver_link(driver);
    GError *error = nullptr;
    check(umockdev_testbed_add_from_string(testbed, description.c_str(), &error), error, "add_from_string");
    return name;
}

void HidrawTestbed::remove_from_sysfs(const HidrawNode &node)
{
    for (auto path = node.syspaths.rbegin(); path != node.syspaths.rend(); ++path)
        umockdev_testbed_remove_device(testbed, path->c_str());
}

void HidrawTestbed::unplug(HidrawNode &node)
{
    if (leaving == Leaving::Announced) {
        departures.push_back({node, g_get_monotonic_time() / 1000});
        kept_open.push_back(node.slave_fd);
        node.slave_fd = -1;
        node.master_fd = -1;
        return;
    }
    // No "remove" events: hidapi does not listen for them.
    remove_from_sysfs(node);
    // umockdev keeps the terminal's master open, and closes that descriptor
    // itself later: /dev/null takes its place, and the terminal hangs up.
    const int placeholder = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (placeholder < 0 || dup3(placeholder, node.master_fd, O_CLOEXEC) < 0)
        qFatal("umockdev: cannot hang up %s", node.devnode.c_str());
    close(placeholder);
    close(node.slave_fd);
    node.slave_fd = -1;
    node.master_fd = -1;
}

void HidrawTestbed::follow()
{
    // After the write the device took as it went has completed.
    constexpr int64_t announce_after_ms = 50;
    // After the program's bus has closed the node.
    constexpr int64_t remove_after_ms = 250;
    const int64_t now_ms = g_get_monotonic_time() / 1000;
    for (auto departure = departures.begin(); departure != departures.end();) {
        if (!departure->announced && now_ms - departure->since_ms >= announce_after_ms) {
            const std::vector<std::string> &paths = departure->node.syspaths;
            for (auto path = paths.rbegin(); path != paths.rend(); ++path)
                umockdev_testbed_uevent(testbed, path->c_str(), "remove");
            departure->announced = true;
        }
        if (departure->announced && now_ms - departure->since_ms >= remove_after_ms) {
            remove_from_sysfs(departure->node);
            departure = departures.erase(departure);
        } else {
            ++departure;
        }
    }
}

QProcessEnvironment HidrawTestbed::environment() const
{
    QProcessEnvironment environment;
    gchar *root = umockdev_testbed_get_root_dir(testbed);
    environment.insert(QStringLiteral("UMOCKDEV_DIR"), QString::fromLocal8Bit(root));
    // The lock between programs of its own, so that tests on testbeds side
    // by side never lock each other out, and nothing lands in the host's folder.
    environment.insert(QStringLiteral("VELANDRIX_LOCK_FILE"),
                       QString::fromLocal8Bit(root) + QStringLiteral("/velandrix-kest.lock"));
    g_free(root);
    // As umockdev-wrapper arranges it. A sanitizer runtime would insist on
    // coming first in the library list.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("libumockdev-preload.so.0"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    return environment;
}

} // namespace umockdev_test
