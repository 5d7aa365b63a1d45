/*
 * Runs each connection's writes and reads on its own I/O thread, while callers block in begin only
 * until the thread has taken or refused their operation. start_write and start_read build an
 * Operation, and begin queues it under the mutex and waits on started. run serves writes before
 * reads, releases the mutex around every hidapi call and completion, and ends operations through
 * their IoCompletion. The read in progress is marked by being_read, so abort can wait on
 * slice_ended before giving it up. The first failing hidapi call sets gone; the destructor sets
 * stopping, joins the thread and only then closes the device.
 */
#include "hidapi/hidapi_connection.h"

#include <algorithm>

#include <pthread.h>

namespace hidapi {
namespace {

// How long one hid_read_timeout may block: the longest a cancellation waits
// for a pending read.
constexpr int read_slice_ms = 10;

} // namespace

HidapiConnection::HidapiConnection(std::shared_ptr<HidapiLibrary> library, hid_device *device,
                                   platform::HidIdentity identity, FrameReports reports)
    : library(std::move(library)), device(device), device_identity(std::move(identity)), reports(reports)
{
    // The thread starts only after every member is initialised, since run locks the mutex and
    // reads the queues at once.
    io_thread = std::thread(&HidapiConnection::run, this);
    pthread_setname_np(io_thread.native_handle(), kHidapiIoThreadName);
}

HidapiConnection::~HidapiConnection()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex so that run's wait predicate cannot miss it.
        stopping = true;
    }
    wake.notify_one();
    // Joining before close means no hid_write or hid_read_timeout can still be using the device; a
    // read slice in progress ends within read_slice_ms.
    io_thread.join();
    library->close(device);
}

bool HidapiConnection::start_write(const uint8_t *report, DWORD length, platform::IoCompletion *done)
{
    // One byte is the slot and at least one byte is payload.
    if (report == nullptr || length < 2) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return false;
    }
    auto operation = std::make_shared<Operation>();
    operation->report.assign(report, report + length);
    // The slot byte is the program's own; hidraw wants the report's id there, 0 for none.
    operation->report[0] = reports.output_id;
    // The caller's length, not hid_write's count, is what write_report reports as written.
    operation->length = length;
    operation->done = done;
    // Returns only after run has issued the hid_write; on success the completion has already been
    // called by then.
    return begin(writes, std::move(operation));
}

bool HidapiConnection::start_read(uint8_t *buffer, DWORD length, platform::IoCompletion *done)
{
    if (buffer == nullptr || length < 2) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return false;
    }
    auto operation = std::make_shared<Operation>();
    operation->buffer = buffer;
    operation->length = length;
    operation->done = done;
    return begin(reads, std::move(operation));
}

bool HidapiConnection::begin(Queue &queue, std::shared_ptr<Operation> operation)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (gone) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    // A read behind another is taken as it is: it cannot look for a report of its own.
    if (&queue == &reads && !reads.empty())
        operation->start = Operation::Start::Taken;
    queue.push_back(operation);
    wake.notify_one();
    // Woken by settle_start for any operation, so the predicate checks this one. A read queued
    // behind another was settled as Taken above, so this wait ends at once.
    started.wait(lock, [&] { return operation->start != Operation::Start::Unknown; });
    if (operation->start == Operation::Start::Refused) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    return true;
}

// Returns false when neither queue holds an operation with this completion. A queued operation is
// removed and marked aborted, and the caller completes it. For the read in progress, the call
// waits until its slice ends. It returns true only if that slice found nothing; if the slice got a
// report or an error, the read completes normally and the call returns false.
bool HidapiConnection::abort(platform::IoCompletion *operation)
{
    std::unique_lock<std::mutex> lock(mutex);
    for (Queue *queue : {&writes, &reads}) {
        const auto found = std::find_if(queue->begin(), queue->end(),
                                        [operation](const std::shared_ptr<Operation> &queued) { return queued->done == operation; });
        if (found == queue->end())
            continue;
        const std::shared_ptr<Operation> taken = *found;
        if (taken.get() == being_read) {
            // Given up once hidapi has let go of its buffer, unless it read a report meanwhile.
            taken->abort_asked = true;
            slice_ended.wait(lock, [&] { return being_read != taken.get(); });
            return taken->aborted;
        }
        // Taken, then aborted: its start succeeded.
        if (taken->start == Operation::Start::Unknown)
            settle_start(*taken, Operation::Start::Taken);
        taken->aborted = true;
        queue->erase(found);
        return true;
    }
    return false;
}

bool HidapiConnection::identity(platform::HidIdentity *out)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Only gone needs the mutex; device_identity is const.
        if (gone)
            return false;
    }
    *out = device_identity;
    return true;
}

void HidapiConnection::settle_start(Operation &operation, Operation::Start start)
{
    operation.start = start;
    // Every waiter in begin shares started, so all are woken and each checks its own operation.
    started.notify_all();
}

void HidapiConnection::run()
{
    // The mutex is held except around hidapi calls and completions.
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (stopping) {
            // The connection goes: whatever is still queued ends with it.
            Queue ending;
            for (Queue *queue : {&writes, &reads}) {
                for (const std::shared_ptr<Operation> &operation : *queue) {
                    if (operation->start == Operation::Start::Unknown)
                        settle_start(*operation, Operation::Start::Taken);
                    ending.push_back(operation);
                }
                queue->clear();
            }
            lock.unlock();
            // Completions run with the mutex released, so a completion that locks it again does
            // not deadlock.
            for (const std::shared_ptr<Operation> &operation : ending)
                operation->done->complete(ERROR_OPERATION_ABORTED, 0);
            return;
        }

        // A write never waits behind a read that waits for the device's answer.
        if (!writes.empty()) {
            const std::shared_ptr<Operation> operation = writes.front();
            writes.pop_front();
            if (gone) {
                // Any queued write left once the device has gone is refused, and its begin fails
                // with ERROR_DEVICE_NOT_CONNECTED.
                settle_start(*operation, Operation::Start::Refused);
                continue;
            }
            lock.unlock();
            const Result result = write_report(*operation);
            // A failed write is not completed: its start is refused instead, so start_write
            // returns false.
            if (result.error == ERROR_SUCCESS)
                operation->done->complete(result.error, result.bytes);
            lock.lock();
            // hid_write fails at once on a device that has gone, where Windows refuses the write.
            gone = gone || result.error != ERROR_SUCCESS;
            settle_start(*operation,
                         result.error == ERROR_SUCCESS ? Operation::Start::Taken : Operation::Start::Refused);
            continue;
        }

        if (!reads.empty()) {
            const std::shared_ptr<Operation> operation = reads.front();
            // The front read stays queued during its slice, so abort can find it.
            const bool first_look = operation->start == Operation::Start::Unknown;
            std::optional<Result> result;
            if (gone) {
                result = Result{ERROR_DEVICE_NOT_CONNECTED, 0};
            } else {
                being_read = operation.get();
                lock.unlock();
                // The first look polls with a timeout of 0, so begin returns without waiting for
                // the device; later slices wait up to read_slice_ms each.
                result = read_slice(*operation, first_look ? 0 : read_slice_ms);
                lock.lock();
                being_read = nullptr;
            }
            const bool failed = result && result->error != ERROR_SUCCESS;
            gone = gone || failed;
            if (first_look)
                settle_start(*operation, failed ? Operation::Start::Refused : Operation::Start::Taken);
            // Abort was asked and the slice found nothing: the read is given up here, and abort
            // returns true.
            if (operation->abort_asked && !result) {
                operation->aborted = true;
                reads.pop_front();
            }
            slice_ended.notify_all();
            if (operation->aborted)
                continue;
            if (result) {
                reads.pop_front();
                // A read refused at its first look is not completed, because begin reports the
                // failure instead. Example: a read on a device that has gone fails with no hidapi
                // call, is refused, and is popped.
                if (!(first_look && failed)) {
                    lock.unlock();
                    operation->done->complete(result->error, result->bytes);
                    lock.lock();
                }
            }
            continue;
        }

        wake.wait(lock, [this] { return stopping || !writes.empty() || !reads.empty(); });
    }
}

HidapiConnection::Result HidapiConnection::write_report(const Operation &operation)
{
    // Any negative result from hid_write counts as the device having gone.
    if (library->write(device, operation.report.data(), operation.report.size()) < 0)
        return {ERROR_DEVICE_NOT_CONNECTED, 0};
    return {ERROR_SUCCESS, operation.length};
}

// nullopt means the slice ended with no report; a negative count becomes
// ERROR_DEVICE_NOT_CONNECTED.
std::optional<HidapiConnection::Result> HidapiConnection::read_slice(const Operation &operation, int milliseconds)
{
    // As Windows gives it: a numbered report as hidraw does, its id in the
    // slot; an unnumbered one after a slot of 0.
    const DWORD slot = reports.input_id != 0 ? 0 : 1;
    const int received =
        library->read_timeout(device, operation.buffer + slot, operation.length - slot, milliseconds);
    if (received < 0)
        return Result{ERROR_DEVICE_NOT_CONNECTED, 0};
    if (received == 0)
        return std::nullopt;
    if (slot == 1)
        operation.buffer[0] = 0;
    return Result{ERROR_SUCCESS, static_cast<DWORD>(received) + slot};
}

} // namespace hidapi
