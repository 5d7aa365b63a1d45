#include "hidapi/hidapi_connection.h"

#include <iterator>

#include <pthread.h>

namespace hidapi {
namespace {

// How long one hid_read_timeout may block: the longest a cancellation waits
// for a pending read.
constexpr int read_slice_ms = 10;

// The device's reports are unnumbered: hidapi wants report id 0 in front,
// where the Windows-style report carries its slot byte.
constexpr uint8_t unnumbered_report_id = 0;

} // namespace

HidapiConnection::HidapiConnection(std::shared_ptr<HidapiLibrary> library, hid_device *device,
                                   platform::HidIdentity identity)
    : library(std::move(library)), device(device), device_identity(std::move(identity))
{
    io_thread = std::thread(&HidapiConnection::run, this);
    pthread_setname_np(io_thread.native_handle(), kHidapiIoThreadName);
}

HidapiConnection::~HidapiConnection()
{
    cancel_all();
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    io_thread.join();
    library->close(device);
}

bool HidapiConnection::start_write(const uint8_t *report, DWORD length, platform::IoCompletion *done)
{
    if (report == nullptr || length < 2) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return false;
    }
    Operation operation;
    operation.report.assign(report, report + length);
    operation.report[0] = unnumbered_report_id;
    operation.length = length;
    operation.done = done;
    return queue(writes, std::move(operation));
}

bool HidapiConnection::start_read(uint8_t *buffer, DWORD length, platform::IoCompletion *done)
{
    if (buffer == nullptr || length < 2) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return false;
    }
    Operation operation;
    operation.buffer = buffer;
    operation.length = length;
    operation.done = done;
    return queue(reads, std::move(operation));
}

bool HidapiConnection::queue(std::deque<Operation> &operations, Operation operation)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (gone) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return false;
        }
        operations.push_back(std::move(operation));
    }
    wake.notify_one();
    return true;
}

void HidapiConnection::cancel_all()
{
    std::unique_lock<std::mutex> lock(mutex);
    const uint64_t request = ++cancel_requests;
    wake.notify_one();
    cancelled.wait(lock, [&] { return cancels_done >= request; });
}

bool HidapiConnection::identity(platform::HidIdentity *out)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (gone)
            return false;
    }
    *out = device_identity;
    return true;
}

void HidapiConnection::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] {
            return stopping || cancels_done != cancel_requests || !writes.empty() || !reads.empty();
        });
        if (cancels_done != cancel_requests) {
            abort_all(lock);
            continue;
        }
        // A write never waits behind a read that waits for the device's answer.
        if (!writes.empty()) {
            const Operation operation = std::move(writes.front());
            writes.pop_front();
            const bool device_gone = gone;
            lock.unlock();
            finish(operation, device_gone ? Result{ERROR_DEVICE_NOT_CONNECTED, 0} : write_report(operation));
            lock.lock();
            continue;
        }
        if (!reads.empty()) {
            // Only this thread removes reads, so the front one stays put while unlocked.
            const Operation &pending = reads.front();
            const bool device_gone = gone;
            lock.unlock();
            const std::optional<Result> result =
                device_gone ? Result{ERROR_DEVICE_NOT_CONNECTED, 0} : read_slice(pending);
            lock.lock();
            if (result) {
                const Operation operation = std::move(reads.front());
                reads.pop_front();
                lock.unlock();
                finish(operation, *result);
                lock.lock();
            }
            continue;
        }
        if (stopping)
            return;
    }
}

void HidapiConnection::abort_all(std::unique_lock<std::mutex> &lock)
{
    const uint64_t request = cancel_requests;
    std::vector<Operation> aborted(std::make_move_iterator(writes.begin()), std::make_move_iterator(writes.end()));
    aborted.insert(aborted.end(), std::make_move_iterator(reads.begin()), std::make_move_iterator(reads.end()));
    writes.clear();
    reads.clear();
    lock.unlock();
    for (const Operation &operation : aborted)
        operation.done->complete(ERROR_OPERATION_ABORTED, 0);
    lock.lock();
    cancels_done = request;
    cancelled.notify_all();
}

HidapiConnection::Result HidapiConnection::write_report(const Operation &operation)
{
    if (library->write(device, operation.report.data(), operation.report.size()) < 0)
        return {ERROR_DEVICE_NOT_CONNECTED, 0};
    return {ERROR_SUCCESS, operation.length};
}

std::optional<HidapiConnection::Result> HidapiConnection::read_slice(const Operation &operation)
{
    // hidapi gives an unnumbered report without its id; Windows puts the slot first.
    const int received = library->read_timeout(device, operation.buffer + 1, operation.length - 1, read_slice_ms);
    if (received < 0)
        return Result{ERROR_DEVICE_NOT_CONNECTED, 0};
    if (received == 0)
        return std::nullopt;
    operation.buffer[0] = unnumbered_report_id;
    return Result{ERROR_SUCCESS, static_cast<DWORD>(received) + 1};
}

void HidapiConnection::finish(const Operation &operation, Result result)
{
    if (result.error == ERROR_DEVICE_NOT_CONNECTED) {
        // Set before the completion, so that the caller's next start is refused.
        std::lock_guard<std::mutex> lock(mutex);
        gone = true;
    }
    operation.done->complete(result.error, result.bytes);
}

} // namespace hidapi
