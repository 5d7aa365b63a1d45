#include "hidraw_device.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace umockdev_test {
namespace {

using Clock = std::chrono::steady_clock;

// usbhid gives up on an output report the device does not take after this.
constexpr std::chrono::milliseconds usb_write_timeout{5000};
// hidraw keeps this many input reports per open file, and drops newer ones.
constexpr size_t hidraw_buffer_reports = 64;

// The device's texts as sysfs holds them (the Kest I's are ASCII).
std::string ascii(const std::u16string &text)
{
    std::string out;
    for (char16_t unit : text)
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
    return out;
}

} // namespace

// One completion of a started operation, called exactly once, then gone.
class HidrawDevice::Completion final : public platform::IoCompletion {
public:
    using Action = std::function<void(DWORD error, DWORD bytes)>;
    explicit Completion(Action action) : action(std::move(action)) {}

    void complete(DWORD error, DWORD bytes) override
    {
        const Action finished = std::move(action);
        delete this;
        finished(error, bytes);
    }

private:
    Action action;
};

struct HidrawDevice::Node {
    HidrawNode hidraw;
    UMockdevIoctlBase *handler = nullptr;
    // Opened when the node appeared; stale once the device restarts or goes.
    std::unique_ptr<platform::HidConnection> presence;
    bool gone = false;
    bool readable = false;   // the byte that wakes poll() is in the terminal
    std::optional<Clock::time_point> first_opened;
};

struct HidrawDevice::Client {
    UMockdevIoctlClient *handle = nullptr;
    std::shared_ptr<Node> node;
    bool first_of_its_node = false;
    // Held while a read is restarted, and while the client closes; a read
    // that completes at once runs its completion inside the restart, hence
    // recursive.
    std::recursive_mutex io;
    bool closed = false;
    // Changed under `io`; shared with a time-out's cancellation, which must
    // not hold `io`.
    std::shared_ptr<platform::HidConnection> connection;
    std::array<uint8_t, 65> input{};
    std::deque<std::vector<uint8_t>> reports;            // under HidrawDevice::mutex
    // The write the device has not taken yet, and since when; under HidrawDevice::mutex.
    std::optional<Clock::time_point> write_started;
    platform::IoCompletion *pending_write = nullptr;
};

HidrawDevice::HidrawDevice(HidrawTestbed &testbed, std::shared_ptr<platform::HidBackend> device,
                           hidapi_test::ReportNumbering reports)
    : testbed(testbed), device(std::move(device)), reports(std::move(reports))
{
}

std::vector<std::vector<uint8_t>> HidrawDevice::writes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return written;
}

std::optional<std::vector<uint8_t>> HidrawDevice::report_for(const std::vector<uint8_t> &bytes) const
{
    if (bytes.empty())
        return std::nullopt;
    if (reports.report_id != 0) {
        // Without its id (usbhid leaves a 0 out) the report is not one the device declares.
        if (bytes[0] != reports.report_id)
            return std::nullopt;
        return bytes;
    }
    if (bytes[0] == 0)
        return bytes;
    // usbhid sends every byte, the first as data: the device takes 64 of them as its report.
    std::vector<uint8_t> report{0};
    report.insert(report.end(), bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
    return report;
}

HidrawDevice::~HidrawDevice()
{
    for (const std::shared_ptr<Node> &each : plugged)
        g_signal_handlers_disconnect_by_data(each->handler, this);
    // A handler still running holds on to its closure until it returns.
    while (handlers_connected > 0)
        std::this_thread::yield();

    std::map<UMockdevIoctlClient *, std::shared_ptr<Client>> open;
    {
        std::lock_guard<std::mutex> lock(mutex);
        open.swap(clients);
    }
    for (auto &entry : open)
        close(*entry.second);
    if (node)
        unplug();
    for (const std::shared_ptr<Node> &each : plugged)
        g_object_unref(each->handler);
}

void HidrawDevice::close(Client &client)
{
    std::shared_ptr<platform::HidConnection> closing;
    {
        std::lock_guard<std::recursive_mutex> io(client.io);
        client.closed = true;
        closing = std::move(client.connection);
    }
    // Without `io`: the connection waits for completions that may want it.
    closing.reset();
    g_object_unref(client.handle);
}

void HidrawDevice::watch()
{
    platform::HidIdentity identity;
    if (node && !node->presence->identity(&identity))
        unplug();
    if (!node) {
        const std::vector<std::u16string> interfaces = device->present_interfaces();
        std::unique_ptr<platform::HidConnection> presence;
        if (!interfaces.empty())
            presence = device->open(interfaces.front());
        if (presence && presence->identity(&identity))
            plug(identity, std::move(presence));
    }

    // Writes the device never took fail as usbhid fails them.
    std::vector<std::pair<std::shared_ptr<Client>, platform::IoCompletion *>> overdue;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto &entry : clients) {
            const auto &started = entry.second->write_started;
            if (started && Clock::now() - *started > usb_write_timeout)
                overdue.emplace_back(entry.second, entry.second->pending_write);
        }
    }
    for (const auto &[client, write] : overdue) {
        std::shared_ptr<platform::HidConnection> connection;
        {
            std::lock_guard<std::recursive_mutex> io(client->io);
            if (!client->closed)
                connection = client->connection;
        }
        // A write that completed meanwhile is no longer the connection's: nothing happens.
        if (connection && connection->abort(write))
            write->complete(ERROR_OPERATION_ABORTED, 0);
    }
}

void HidrawDevice::plug(const platform::HidIdentity &identity, std::unique_ptr<platform::HidConnection> presence)
{
    auto fresh = std::make_shared<Node>();
    fresh->presence = std::move(presence);
    fresh->handler = umockdev_ioctl_base_new();
    connect_handler(fresh->handler, "client-connected", G_CALLBACK(on_connected));
    connect_handler(fresh->handler, "client-vanished", G_CALLBACK(on_vanished));
    connect_handler(fresh->handler, "handle-ioctl", G_CALLBACK(on_ioctl));
    connect_handler(fresh->handler, "handle-read", G_CALLBACK(on_read));
    connect_handler(fresh->handler, "handle-write", G_CALLBACK(on_write));
    const UsbHidDevice usb{identity.vendor_id, identity.product_id, identity.version_number,
                           ascii(identity.manufacturer), ascii(identity.product), "KEST0001", reports.descriptor};
    {
        // Present before the node appears: a program that hears of it opens it at once.
        std::lock_guard<std::mutex> lock(mutex);
        node = fresh;
        plugged.push_back(fresh);
    }
    const HidrawNode hidraw = testbed.plug(usb, fresh->handler);
    std::lock_guard<std::mutex> lock(mutex);
    fresh->hidraw = hidraw;
    // Reports that came before the terminal was known.
    keep_readable(*fresh);
}

void HidrawDevice::connect_handler(UMockdevIoctlBase *handler, const char *signal, GCallback callback)
{
    ++handlers_connected;
    g_signal_connect_data(handler, signal, callback, this, on_handler_gone, GConnectFlags(0));
}

void HidrawDevice::on_handler_gone(gpointer self, GClosure *)
{
    --static_cast<HidrawDevice *>(self)->handlers_connected;
}

void HidrawDevice::unplug()
{
    std::shared_ptr<Node> leaving;
    {
        std::lock_guard<std::mutex> lock(mutex);
        leaving = std::move(node);
        leaving->gone = true;
    }
    testbed.unplug(leaving->hidraw);
}

// The node's first open is refused however late its first request comes, as
// on a loaded machine: the window only says how long the refusals go on.
bool HidrawDevice::still_refused(const Client &client)
{
    std::lock_guard<std::mutex> lock(mutex);
    return refusal_window.load().count() > 0 && client.node && client.node->first_opened &&
           (client.first_of_its_node || Clock::now() - *client.node->first_opened < refusal_window.load());
}

std::shared_ptr<HidrawDevice::Client> HidrawDevice::client_of(UMockdevIoctlClient *handle)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = clients.find(handle);
    return found == clients.end() ? nullptr : found->second;
}

void HidrawDevice::on_connected(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self)
{
    static_cast<HidrawDevice *>(self)->connected(client);
}

void HidrawDevice::on_vanished(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self)
{
    static_cast<HidrawDevice *>(self)->vanished(client);
}

gboolean HidrawDevice::on_ioctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self)
{
    static_cast<HidrawDevice *>(self)->ioctl(client);
    return TRUE;
}

gboolean HidrawDevice::on_read(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self)
{
    static_cast<HidrawDevice *>(self)->read(client);
    return TRUE;
}

gboolean HidrawDevice::on_write(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self)
{
    static_cast<HidrawDevice *>(self)->write(client);
    return TRUE;
}

void HidrawDevice::connected(UMockdevIoctlClient *handle)
{
    ++open_count;
    auto client = std::make_shared<Client>();
    client->handle = handle;
    {
        std::lock_guard<std::mutex> lock(mutex);
        client->node = node;
        if (node && !node->first_opened) {
            node->first_opened = Clock::now();
            client->first_of_its_node = true;
        }
    }
    // A node whose device has restarted since is about to go: nothing behind it.
    platform::HidIdentity identity;
    const std::vector<std::u16string> interfaces = device->present_interfaces();
    if (client->node && !client->node->gone && client->node->presence->identity(&identity) && !interfaces.empty())
        client->connection = device->open(interfaces.front());
    {
        std::lock_guard<std::mutex> lock(mutex);
        g_object_ref(handle);
        clients[handle] = client;
    }
    if (client->connection)
        start_reading(client);
}

void HidrawDevice::vanished(UMockdevIoctlClient *handle)
{
    std::shared_ptr<Client> client;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = clients.find(handle);
        if (found == clients.end())
            return;
        client = found->second;
        clients.erase(found);
    }
    close(*client);
    std::lock_guard<std::mutex> lock(mutex);
    unread_count += int(client->reports.size());
    client->reports.clear();
    if (client->node)
        keep_readable(*client->node);
}

void HidrawDevice::ioctl(UMockdevIoctlClient *handle)
{
    // What hidapi asks when it opens a node (the descriptor's size), and what
    // Wine's HID bus asks too (the descriptor, the bus and ids).
    const gulong request = umockdev_ioctl_client_get_request(handle);
    size_t answer_size = 0;
    if (request == HIDIOCGRDESCSIZE)
        answer_size = sizeof(int);
    else if (request == HIDIOCGRDESC)
        answer_size = sizeof(hidraw_report_descriptor);
    else if (request == HIDIOCGRAWINFO)
        answer_size = sizeof(hidraw_devinfo);
    if (answer_size == 0) {
        umockdev_ioctl_client_complete(handle, -1, ENOTTY);
        return;
    }
    const std::shared_ptr<Client> client = client_of(handle);
    if (refusing || (client && still_refused(*client))) {
        umockdev_ioctl_client_complete(handle, -1, EACCES);
        return;
    }
    if (!client || !client->connection) {
        umockdev_ioctl_client_complete(handle, -1, ENODEV);
        return;
    }
    GError *error = nullptr;
    UMockdevIoctlData *answer = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(handle), 0, answer_size, &error);
    if (answer == nullptr) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(handle, -1, EFAULT);
        return;
    }
    const std::vector<uint8_t> &descriptor = reports.descriptor;
    if (request == HIDIOCGRDESCSIZE) {
        *reinterpret_cast<int *>(answer->data) = static_cast<int>(descriptor.size());
    } else if (request == HIDIOCGRDESC) {
        auto *asked = reinterpret_cast<hidraw_report_descriptor *>(answer->data);
        // As the kernel: the caller's size, up to the descriptor's.
        asked->size = std::min<__u32>(asked->size, static_cast<__u32>(descriptor.size()));
        std::copy_n(descriptor.begin(), asked->size, asked->value);
    } else {
        platform::HidIdentity identity;
        client->node->presence->identity(&identity);
        auto *info = reinterpret_cast<hidraw_devinfo *>(answer->data);
        info->bustype = BUS_USB;
        info->vendor = static_cast<__s16>(identity.vendor_id);
        info->product = static_cast<__s16>(identity.product_id);
    }
    umockdev_ioctl_client_complete(handle, 0, 0);
    g_object_unref(answer);
}

void HidrawDevice::read(UMockdevIoctlClient *handle)
{
    const std::shared_ptr<Client> client = client_of(handle);
    UMockdevIoctlData *buffer = umockdev_ioctl_client_get_arg(handle);
    std::lock_guard<std::mutex> lock(mutex);
    if (!client || !client->node || client->node->gone) {
        umockdev_ioctl_client_complete(handle, -1, EIO);
        return;
    }
    if (client->reports.empty()) {
        umockdev_ioctl_client_complete(handle, -1, EAGAIN);
        return;
    }
    const std::vector<uint8_t> report = std::move(client->reports.front());
    client->reports.pop_front();
    const size_t copied = std::min(report.size(), static_cast<size_t>(std::max(buffer->data_len, 0)));
    std::copy_n(report.begin(), copied, buffer->data);
    keep_readable(*client->node);
    ++read_count;
    read_reports.push_back(report);
    umockdev_ioctl_client_complete(handle, static_cast<glong>(copied), 0);
}

bool HidrawDevice::read_a_report_starting(const std::vector<uint8_t> &start)
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::any_of(read_reports.begin(), read_reports.end(), [&](const std::vector<uint8_t> &report) {
        return report.size() >= start.size() && std::equal(start.begin(), start.end(), report.begin());
    });
}

void HidrawDevice::write(UMockdevIoctlClient *handle)
{
    const std::shared_ptr<Client> client = client_of(handle);
    UMockdevIoctlData *data = umockdev_ioctl_client_get_arg(handle);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!client || !client->connection || !client->node || client->node->gone) {
            umockdev_ioctl_client_complete(handle, -1, ENODEV);
            return;
        }
    }
    const std::vector<uint8_t> bytes(data->data, data->data + std::max(data->data_len, 0));
    const glong length = static_cast<glong>(bytes.size());
    const std::optional<std::vector<uint8_t>> report = report_for(bytes);
    {
        std::lock_guard<std::mutex> lock(mutex);
        written.push_back(bytes);
        if (report)
            client->write_started = Clock::now();
    }
    // It crossed the bus; the device did nothing with it.
    if (!report) {
        umockdev_ioctl_client_complete(handle, length, 0);
        return;
    }
    g_object_ref(handle);
    auto *done = new Completion([this, client, handle, length](DWORD error, DWORD) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            client->write_started.reset();
            client->pending_write = nullptr;
        }
        if (error == ERROR_SUCCESS)
            umockdev_ioctl_client_complete(handle, length, 0);
        else
            umockdev_ioctl_client_complete(handle, -1, error == ERROR_OPERATION_ABORTED ? ETIMEDOUT : EIO);
        g_object_unref(handle);
    });
    {
        std::lock_guard<std::mutex> lock(mutex);
        client->pending_write = done;
    }
    if (!client->connection->start_write(report->data(), static_cast<DWORD>(report->size()), done))
        done->complete(ERROR_DEVICE_NOT_CONNECTED, 0);
}

void HidrawDevice::start_reading(const std::shared_ptr<Client> &client)
{
    std::lock_guard<std::recursive_mutex> io(client->io);
    if (client->closed)
        return;
    client->input.fill(0);
    auto *done = new Completion([this, client](DWORD error, DWORD bytes) {
        if (error == ERROR_SUCCESS && bytes > 1)
            report_arrived(client, client->input.data() + 1, bytes - 1);
        // Cancelled after a write time-out: the interrupt-in transfer goes on.
        if (error == ERROR_SUCCESS || error == ERROR_OPERATION_ABORTED)
            start_reading(client);
    });
    if (!client->connection->start_read(client->input.data(), static_cast<DWORD>(client->input.size()), done))
        delete done;
}

void HidrawDevice::report_arrived(const std::shared_ptr<Client> &client, const uint8_t *report, size_t length)
{
    // hidraw gives a numbered report with its id in front.
    const size_t id_length = reports.report_id != 0 ? 1 : 0;
    std::vector<uint8_t> received(id_length + length, reports.report_id);
    std::copy_n(report, length, received.begin() + id_length);
    std::lock_guard<std::mutex> lock(mutex);
    if (client->reports.size() < hidraw_buffer_reports)
        client->reports.push_back(std::move(received));
    else
        ++unread_count;
    keep_readable(*client->node);
}

void HidrawDevice::keep_readable(Node &changed)
{
    if (changed.gone || changed.hidraw.master_fd < 0)
        return;
    bool waiting = false;
    for (const auto &entry : clients) {
        if (entry.second->node.get() == &changed && !entry.second->reports.empty())
            waiting = true;
    }
    uint8_t byte = 0;
    if (waiting && !changed.readable)
        changed.readable = ::write(changed.hidraw.master_fd, &byte, 1) == 1;
    else if (!waiting && changed.readable)
        changed.readable = ::read(changed.hidraw.slave_fd, &byte, 1) != 1;
}

} // namespace umockdev_test
