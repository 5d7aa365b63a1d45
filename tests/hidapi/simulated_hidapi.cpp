/*
 * Emulates libhidapi's hidraw calls over a platform::HidBackend device, plus devices that are only
 * listed. enumerate opens each present interface to read its identity, and node_for gives that
 * interface a stable /dev/hidrawN name. open_path maps such a name back to the interface path and
 * opens a connection inside a Handle, whose address serves as the hid_device pointer. write and
 * read_timeout turn hidapi's blocking calls into the backend's started operations and wait on a
 * Transfer. One mutex guards nodes, handles and the write log, while vanished and open_error are
 * atomics that the calls check.
 */
#include "simulated_hidapi.h"

#include "platform/clock.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace hidapi_test {
namespace {

// hidraw's writes give up after the USB stack's own time-out.
constexpr platform::Micros write_timeout_us = 5'000'000;
// Room for the slot byte in front of a report plus the report bytes; read_timeout drops the first
// byte before handing the report on.
constexpr size_t report_size = 65;

// Allocated with new[], so free_enumeration has to release it with delete[].
wchar_t *wide_copy(const std::wstring &text)
{
    auto *copy = new wchar_t[text.size() + 1];
    std::wcscpy(copy, text.c_str());
    return copy;
}

// A high surrogate followed by another unit is merged into one code point. For example, 0xD83D
// then 0xDD0C gives 0x10000 + (0x3D << 10) + 0x10C = 0x1F50C. A high surrogate in last place is
// copied unchanged.
std::wstring wide_from_utf16(const std::u16string &text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size()) {
            out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out += static_cast<wchar_t>(unit);
        }
    }
    return out;
}

} // namespace

// Completion of one started operation. error and bytes are meant to be read only after wait or
// wait_to_the_end has seen finished.
class SimulatedHidapi::Transfer final : public platform::IoCompletion {
public:
    void complete(DWORD result, DWORD count) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        error = result;
        bytes = count;
        finished = true;
        changed.notify_all();
    }

    // Real time: hidapi's time-outs are the host's.
    bool wait(std::chrono::nanoseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [this] { return finished; });
    }

    // Waits with no limit. It is used when an abort fails and the completion is still on its way.
    void wait_to_the_end()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return finished; });
    }

    DWORD error = ERROR_SUCCESS;
    DWORD bytes = 0;

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
};

struct SimulatedHidapi::Handle {
    const ListedDevice *listed = nullptr;   // a listed device: takes writes, never answers
    // The interrupt-in transfer that hidraw keeps going while the node is open.
    std::array<uint8_t, report_size> input{};
    std::unique_ptr<Transfer> pending_read;
    // Last, so that it goes first and cancels the pending read while it exists.
    std::unique_ptr<platform::HidConnection> connection;
};

SimulatedHidapi::SimulatedHidapi(std::shared_ptr<platform::HidBackend> device, int first_node)
    : device(std::move(device)), first_node(first_node)
{
}

// Defined here because destroying the handles' unique_ptr<Handle> needs the complete Handle type.
SimulatedHidapi::~SimulatedHidapi() = default;

std::vector<std::vector<uint8_t>> SimulatedHidapi::written() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return writes;
}

int SimulatedHidapi::open_handles() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(handles.size());
}

// A path keeps the name it got first. New paths are numbered from first_node by the count of names
// so far: with first_node 0, the first path gets /dev/hidraw0 and the second /dev/hidraw1.
std::string SimulatedHidapi::node_for(const std::u16string &interface_path)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = nodes.find(interface_path);
    if (found == nodes.end())
        found = nodes.emplace(interface_path, "/dev/hidraw" + std::to_string(first_node + nodes.size())).first;
    return found->second;
}

// An interface whose open or identity query fails is left out. Once vanished, only the listed
// devices appear.
hid_device_info *SimulatedHidapi::enumerate(unsigned short vendor_id, unsigned short product_id)
{
    std::vector<ListedDevice> present;
    if (!vanished) {
        for (const std::u16string &path : device->present_interfaces()) {
            const std::unique_ptr<platform::HidConnection> connection = device->open(path);
            platform::HidIdentity identity;
            if (!connection || !connection->identity(&identity))
                continue;
            present.push_back({node_for(path), identity.vendor_id, identity.product_id, identity.version_number,
                               wide_from_utf16(identity.manufacturer), wide_from_utf16(identity.product)});
        }
    }
    // The listed devices come after the device's own interfaces, so the device's interfaces are
    // reported first.
    present.insert(present.end(), listed.begin(), listed.end());

    hid_device_info *first = nullptr;
    hid_device_info **next = &first;
    for (const ListedDevice &entry : present) {
        // A zero vendor_id or product_id matches any value, as in hidapi.
        if ((vendor_id != 0 && entry.vendor_id != vendor_id) || (product_id != 0 && entry.product_id != product_id))
            continue;
        auto *info = new hid_device_info{};
        info->path = new char[entry.path.size() + 1];
        std::strcpy(info->path, entry.path.c_str());
        info->vendor_id = entry.vendor_id;
        info->product_id = entry.product_id;
        info->release_number = entry.release_number;
        info->manufacturer_string = wide_copy(entry.manufacturer);
        info->product_string = wide_copy(entry.product);
        info->serial_number = wide_copy(L"");
        info->interface_number = -1;
        info->bus_type = HID_API_BUS_USB;
        *next = info;
        next = &info->next;
    }
    return first;
}

void SimulatedHidapi::free_enumeration(hid_device_info *devices)
{
    while (devices != nullptr) {
        hid_device_info *next = devices->next;
        delete[] devices->path;
        delete[] devices->manufacturer_string;
        delete[] devices->product_string;
        delete[] devices->serial_number;
        delete devices;
        devices = next;
    }
}

// A set open_error fails every path and leaves it in errno. A listed path gets a handle without a
// connection. When several listed entries share a path, the last one matches.
hid_device *SimulatedHidapi::open_path(const char *path)
{
    if (open_error != 0) {
        errno = open_error;
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    for (const ListedDevice &entry : listed) {
        if (entry.path == path)
            handle->listed = &entry;
    }
    if (handle->listed == nullptr) {
        std::u16string interface_path;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto &node : nodes) {
                if (node.second == path)
                    interface_path = node.first;
            }
        }
        // An unknown node, or any node after vanish, fails without setting errno.
        if (interface_path.empty() || vanished)
            return nullptr;
        handle->connection = device->open(interface_path);
        if (!handle->connection)
            return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex);
    handles.push_back(std::move(handle));
    // The handle's address is the opaque hid_device pointer that handle_of and close look up
    // again.
    return reinterpret_cast<hid_device *>(handles.back().get());
}

SimulatedHidapi::Handle *SimulatedHidapi::handle_of(hid_device *device)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &handle : handles) {
        if (reinterpret_cast<hid_device *>(handle.get()) == device)
            return handle.get();
    }
    return nullptr;
}

// The handle is moved out under the lock and destroyed when closed leaves scope, after the mutex
// is released. Closing an unknown pointer does nothing.
void SimulatedHidapi::close(hid_device *device)
{
    std::unique_ptr<Handle> closed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = std::find_if(handles.begin(), handles.end(), [&](const auto &handle) {
            return reinterpret_cast<hid_device *>(handle.get()) == device;
        });
        if (found == handles.end())
            return;
        closed = std::move(*found);
        handles.erase(found);
    }
}

int SimulatedHidapi::write(hid_device *device, const unsigned char *data, size_t length)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Every write is logged before any check, including those to unknown handles and those
        // that then fail.
        writes.emplace_back(data, data + length);
    }
    Handle *handle = handle_of(device);
    if (handle == nullptr || vanished)
        return -1;
    if (handle->listed != nullptr)
        return static_cast<int>(length);
    Transfer transfer;
    if (!handle->connection->start_write(data, static_cast<DWORD>(length), &transfer))
        return -1;
    // The wait is in real time: platform::real_ns_for converts the five-second limit first.
    if (!transfer.wait(std::chrono::nanoseconds(platform::real_ns_for(write_timeout_us)))) {
        // The transfer lives on this stack: the device lets go of it, or it completes before the call returns.
        if (!handle->connection->abort(&transfer))
            transfer.wait_to_the_end();
        return -1;
    }
    return transfer.error == ERROR_SUCCESS ? static_cast<int>(length) : -1;
}

// reads_in_call counts the calls now inside this function, and LeaveCall's destructor decrements
// it on every return path. read_call_count only grows.
int SimulatedHidapi::read_timeout(hid_device *device, unsigned char *data, size_t length, int milliseconds)
{
    ++read_call_count;
    ++reads_in_call;
    struct LeaveCall {
        std::atomic<int> &calls;
        ~LeaveCall() { --calls; }
    } leave{reads_in_call};

    Handle *handle = handle_of(device);
    if (handle == nullptr || vanished)
        return -1;
    if (handle->listed != nullptr) {
        // A listed device never answers, so the call sleeps out its full time-out and returns 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return 0;
    }
    // A read that timed out stays pending on the handle, and the next call waits on the same
    // transfer, as hidraw keeps its interrupt-in transfer going.
    if (!handle->pending_read) {
        handle->input.fill(0);
        handle->pending_read = std::make_unique<Transfer>();
        if (!handle->connection->start_read(handle->input.data(), report_size, handle->pending_read.get())) {
            handle->pending_read.reset();
            return -1;
        }
    }
    if (!handle->pending_read->wait(std::chrono::milliseconds(milliseconds)))
        return 0;
    const std::unique_ptr<Transfer> read = std::move(handle->pending_read);
    if (read->error == ERROR_OPERATION_ABORTED)
        return 0;   // cancelled by a failed write of ours; the next call reads anew
    if (read->error != ERROR_SUCCESS)
        return -1;
    // Without the slot byte: the report as the device sent it.
    const size_t received = std::min<size_t>(length, read->bytes > 0 ? read->bytes - 1 : 0);
    std::copy_n(handle->input.begin() + 1, received, data);
    return static_cast<int>(received);
}

int SimulatedHidapi::device_string(hid_device *device, bool manufacturer, wchar_t *text, size_t max_length)
{
    Handle *handle = handle_of(device);
    if (handle == nullptr || vanished)
        return -1;
    std::wstring value;
    if (handle->listed != nullptr) {
        value = manufacturer ? handle->listed->manufacturer : handle->listed->product;
    } else {
        platform::HidIdentity identity;
        if (!handle->connection->identity(&identity))
            return -1;
        value = wide_from_utf16(manufacturer ? identity.manufacturer : identity.product);
    }
    // An empty text fails, as a missing string descriptor does in hidapi, and so does a
    // zero-length buffer.
    if (value.empty() || max_length == 0)
        return -1;
    // hidapi cuts a long text and always terminates it.
    const size_t copied = std::min(value.size(), max_length - 1);
    std::copy_n(value.begin(), copied, text);
    text[copied] = 0;
    return 0;
}

// Listed paths take precedence. A node of the device returns the descriptor set by
// describe_device, and an unknown path returns an empty vector.
std::vector<uint8_t> SimulatedHidapi::report_descriptor(const char *path)
{
    for (const ListedDevice &entry : listed) {
        if (entry.path == path)
            return entry.descriptor;
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &node : nodes) {
        if (node.second == path)
            return device_descriptor;
    }
    return {};
}

int SimulatedHidapi::get_manufacturer_string(hid_device *device, wchar_t *text, size_t max_length)
{
    return device_string(device, true, text, max_length);
}

int SimulatedHidapi::get_product_string(hid_device *device, wchar_t *text, size_t max_length)
{
    return device_string(device, false, text, max_length);
}

} // namespace hidapi_test
