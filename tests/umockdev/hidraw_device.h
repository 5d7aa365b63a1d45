#pragma once

// A HID device of the platform layer's kind (the simulated Kest I above all)
// presented as a hidraw device through umockdev, as the kernel presents a USB
// HID device: a write goes out as the device's report and fails when the
// device is gone or does not take it within the USB time-out; reports the
// device sends queue per open file until read; the node disappears whenever
// the device leaves the bus and comes back as a new node.
//
// Call watch() often (from the thread that owns the testbed): it plugs and
// unplugs the node as the device comes and goes.

// First: glib's TRUE and FALSE then give way to the Windows ones.
#include "platform/hid_backend.h"

#include "hidraw_testbed.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace umockdev_test {

class HidrawDevice {
public:
    HidrawDevice(HidrawTestbed &testbed, std::shared_ptr<platform::HidBackend> device);
    ~HidrawDevice();
    HidrawDevice(const HidrawDevice &) = delete;
    HidrawDevice &operator=(const HidrawDevice &) = delete;

    void watch();

    // How often a program has opened one of the device's nodes.
    int opens() const { return open_count; }
    // hidapi's opens fail from now on, as for a node whose permissions bar
    // the user. The open() itself cannot fail here (the tests may run as
    // root): the node refuses the first request hidapi makes on it.
    void refuse_opens() { refusing = true; }
    // Each node refuses hidapi's opens as above for `window` from the first
    // open of it: a new node is root's until udev gives the user at the
    // seat its rights, and the program's search falls right in between.
    void refuse_first_moments(std::chrono::milliseconds window) { refusal_window = window; }

private:
    struct Client;
    struct Node;
    class Completion;

    void plug(const platform::HidIdentity &identity, std::unique_ptr<platform::HidConnection> presence);
    void unplug();

    // Counted until GLib lets go of them, which waits for a running call.
    void connect_handler(UMockdevIoctlBase *handler, const char *signal, GCallback callback);
    static void on_handler_gone(gpointer self, GClosure *);
    static void on_connected(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self);
    static void on_vanished(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self);
    static gboolean on_ioctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self);
    static gboolean on_read(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self);
    static gboolean on_write(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self);

    void close(Client &client);
    void connected(UMockdevIoctlClient *client);
    void vanished(UMockdevIoctlClient *client);
    void ioctl(UMockdevIoctlClient *client);
    void read(UMockdevIoctlClient *client);
    void write(UMockdevIoctlClient *client);

    // The device's reports reach every open file of the node.
    void start_reading(const std::shared_ptr<Client> &client);
    void report_arrived(const std::shared_ptr<Client> &client, const uint8_t *report, size_t length);
    void keep_readable(Node &node);
    std::shared_ptr<Client> client_of(UMockdevIoctlClient *client);
    // Within the refusal window of its node.
    bool still_refused(const Client &client);

    HidrawTestbed &testbed;
    const std::shared_ptr<platform::HidBackend> device;
    std::shared_ptr<Node> node;                          // the present node, if any
    std::vector<std::shared_ptr<Node>> plugged;          // every node so far, for their handlers
    std::atomic<int> open_count{0};
    std::atomic<bool> refusing{false};
    std::atomic<std::chrono::milliseconds> refusal_window{std::chrono::milliseconds(0)};
    std::atomic<int> handlers_connected{0};

    std::mutex mutex;   // guards the clients, their queues and the nodes' state
    std::map<UMockdevIoctlClient *, std::shared_ptr<Client>> clients;
};

} // namespace umockdev_test
