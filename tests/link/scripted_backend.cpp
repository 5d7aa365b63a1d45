/*
 * A HID backend driven by scripts: tests queue write and read steps, and each transfer a
 * connection starts takes the next step, which rejects it, completes it at once, completes it
 * after a delay, or leaves it hanging until aborted. Delayed and hanging transfers wait in
 * in_flight, and a timer thread finishes each one when its due time passes. Completion always runs
 * with the mutex released. State is shared through a shared_ptr by the backend, its timer and
 * every Connection, and it also keeps the counters and records that tests read back.
 */
#include "scripted_backend.h"

#include "platform/bus.h"
#include "platform/clock_wait.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <thread>

namespace scripted {

namespace {

constexpr platform::Micros kNever = std::numeric_limits<platform::Micros>::max();

// One started transfer waiting for its due time, an abort, or its connection's close.
struct InFlight {
    const void *connection;
    platform::IoCompletion *done;
    Step step;
    uint8_t *read_buffer;   // null for writes
    DWORD length;
    platform::Micros due;   // kNever: hangs until aborted
    bool closed = false;    // its connection went: it ends aborted
};

} // namespace

struct ScriptedBackend::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Interface> interfaces;
    std::deque<Step> write_steps;
    std::deque<Step> read_steps;
    std::vector<Report> written;
    int reads_started = 0;
    const void *last_read_buffer = nullptr;
    std::vector<std::u16string> opened;
    int open_connections = 0;
    std::atomic<int> aborted{0};
    std::list<InFlight> in_flight;
    // Raised whenever in_flight changes, so the timer knows to work out its next wake-up again.
    unsigned generation = 0;
    bool stopping = false;
    std::thread timer;

    // Called without the mutex, as the seam asks.
    void finish(const InFlight &transfer)
    {
        // A closed connection overrides the scripted result: the transfer ends as aborted with 0
        // bytes.
        const DWORD error = transfer.closed ? ERROR_OPERATION_ABORTED : transfer.step.error;
        DWORD bytes = transfer.step.bytes;
        if (transfer.read_buffer && error == ERROR_SUCCESS) {
            // Bytes reported are capped by the caller's length, and the copy also by 65; for
            // example 65 scripted bytes into a 64-byte read gives 64 bytes reported and copied.
            bytes = std::min<DWORD>(bytes, transfer.length);
            std::memcpy(transfer.read_buffer, transfer.step.data.data(), std::min<DWORD>(bytes, 65));
        }
        // Counted first: the caller may be gone as soon as it has completed.
        if (error == ERROR_OPERATION_ABORTED)
            ++aborted;
        // Aborted transfers complete with 0 bytes whatever the step scripted.
        transfer.done->complete(error, error == ERROR_OPERATION_ABORTED ? 0 : bytes);
    }

    // Takes out the transfers that `chosen` picks, and finishes them without the mutex.
    template <class Chosen>
    void finish_where(std::unique_lock<std::mutex> &lock, Chosen chosen)
    {
        // Copied out before unlocking, so completions can start or abort transfers without
        // deadlock and without touching the list.
        std::vector<InFlight> finished;
        for (auto it = in_flight.begin(); it != in_flight.end();) {
            if (chosen(*it)) {
                finished.push_back(*it);
                it = in_flight.erase(it);
            } else {
                ++it;
            }
        }
        lock.unlock();
        for (const InFlight &transfer : finished)
            finish(transfer);
        lock.lock();
    }

    void run_timer()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            platform::Micros next = kNever;
            for (const InFlight &transfer : in_flight)
                next = std::min(next, transfer.due);
            // The generation seen is kept so any change while waiting, even one that leaves the
            // earliest due time the same, wakes the loop to look again.
            const unsigned seen = generation;
            const auto woken = [this, seen] { return stopping || generation != seen; };
            // Nothing due: wait untraced until a transfer is added or removed, or until stopping.
            if (next == kNever) {
                changed.wait(lock, woken);
                continue;
            }
            if (next > platform::now_us()) {
                // Waits on the scaled platform clock, so delays follow the test's clock speed.
                platform::wait_on_clock(lock, changed, next, woken);
                continue;
            }
            const platform::Micros now = platform::now_us();
            // Finishes every transfer now due, several at once if their times have passed.
            finish_where(lock, [now](const InFlight &transfer) { return transfer.due <= now; });
        }
    }

    bool start(std::unique_lock<std::mutex> &lock, const void *connection, Step step, uint8_t *read_buffer,
               DWORD length, platform::IoCompletion *done)
    {
        // A rejected step starts nothing and leaves no transfer behind, but the caller has already
        // counted and recorded it.
        if (step.kind == Step::Kind::Reject)
            return false;
        InFlight transfer{connection, done, step, read_buffer, length,
                          step.kind == Step::Kind::Hang ? kNever : platform::now_us() + step.delay_us};
        // An undelayed completion finishes on the caller's thread before start returns, leaving
        // the caller's lock unlocked.
        if (step.kind == Step::Kind::Complete && step.delay_us == 0) {
            lock.unlock();
            finish(transfer);
            return true;
        }
        in_flight.push_back(transfer);
        ++generation;
        changed.notify_all();
        return true;
    }

    // Removes the transfer without calling its completion; returns false if it has already
    // finished or belongs to another connection.
    bool abort(const void *connection, platform::IoCompletion *done)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = std::find_if(in_flight.begin(), in_flight.end(), [&](const InFlight &transfer) {
            return transfer.connection == connection && transfer.done == done;
        });
        if (found == in_flight.end())
            return false;
        in_flight.erase(found);
        ++aborted;
        ++generation;
        changed.notify_all();
        return true;
    }

    // What is still in flight on a connection that goes.
    void abort_all(const void *connection)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Marks the transfers closed before finishing them, so finish reports them as aborted and
        // not with their scripted result.
        for (InFlight &transfer : in_flight)
            transfer.closed = transfer.closed || transfer.connection == connection;
        finish_where(lock, [connection](const InFlight &transfer) { return transfer.connection == connection; });
    }
};

namespace {

// An empty queue yields Step::done(), so unscripted transfers still get a result.
Step next_step(std::deque<Step> &steps)
{
    if (steps.empty())
        return Step::done();
    Step step = steps.front();
    steps.pop_front();
    return step;
}

class Connection : public platform::HidConnection {
public:
    Connection(std::shared_ptr<ScriptedBackend::State> state, Interface interface)
        : state(std::move(state)), interface(std::move(interface))
    {
    }
    ~Connection() override
    {
        // In-flight transfers are finished before the count drops, so none still refers to this
        // connection afterwards.
        state->abort_all(this);
        std::lock_guard<std::mutex> lock(state->mutex);
        --state->open_connections;
    }

    bool start_write(const uint8_t *report, DWORD length, platform::IoCompletion *done) override
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        Report copy{};
        // Up to one Report is recorded, even for a write the step then rejects.
        std::memcpy(copy.data(), report, std::min<size_t>(length, copy.size()));
        state->written.push_back(copy);
        return state->start(lock, this, next_step(state->write_steps), nullptr, length, done);
    }

    bool start_read(uint8_t *buffer, DWORD length, platform::IoCompletion *done) override
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        ++state->reads_started;
        state->last_read_buffer = buffer;
        return state->start(lock, this, next_step(state->read_steps), buffer, length, done);
    }

    bool abort(platform::IoCompletion *operation) override { return state->abort(this, operation); }

    bool identity(platform::HidIdentity *out) override
    {
        // attributes_fail lets a test make reading the identity fail for one interface.
        if (interface.attributes_fail)
            return false;
        *out = interface.identity;
        return true;
    }

private:
    const std::shared_ptr<ScriptedBackend::State> state;
    const Interface interface;
};

} // namespace

// A path in the Windows interface form carrying the ids that kest_interface sets.
const std::u16string kKestPath =
    u"\\\\?\\hid#vid_04d8&pid_003c#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Opened for overlapped reading and writing, shared both ways, as a program opens a HID device.
HANDLE open_path(const std::u16string &path)
{
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// Installs a backend with only the Kest interface and returns it so the test can script it.
std::shared_ptr<ScriptedBackend> install_kest()
{
    auto backend = std::make_shared<ScriptedBackend>();
    backend->add(kest_interface(kKestPath));
    platform::install_backend(backend);
    return backend;
}

Interface kest_interface(std::u16string path)
{
    Interface interface;
    interface.path = std::move(path);
    interface.identity.vendor_id = 0x04D8;
    interface.identity.product_id = 0x003C;
    interface.identity.version_number = 0x0103;
    interface.identity.manufacturer = u"Velandrix";
    interface.identity.product = u"Kest I";
    return interface;
}

ScriptedBackend::ScriptedBackend() : state(std::make_shared<State>())
{
    // The timer gets a raw pointer; the backend's own shared_ptr keeps State alive until the join
    // in the destructor.
    state->timer = std::thread([s = state.get()] { s->run_timer(); });
}

ScriptedBackend::~ScriptedBackend()
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Set under the mutex so the timer's wait predicate cannot miss it between its check and
        // its wait.
        state->stopping = true;
    }
    state->changed.notify_all();
    state->timer.join();
}

void ScriptedBackend::add(Interface interface)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->interfaces.push_back(std::move(interface));
}

// Changes every entry with that path; open and the listings follow it from then on.
void ScriptedBackend::set_present(const std::u16string &path, bool present)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    for (Interface &interface : state->interfaces) {
        if (interface.path == path)
            interface.present = present;
    }
}

void ScriptedBackend::script_write(Step step)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->write_steps.push_back(step);
}

void ScriptedBackend::script_read(Step step)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->read_steps.push_back(step);
}

// Finishes the hanging transfers with their scripted results, as if the device had finally
// answered.
void ScriptedBackend::finish_hanging()
{
    std::unique_lock<std::mutex> lock(state->mutex);
    state->finish_where(lock, [](const InFlight &transfer) { return transfer.due == kNever; });
}

std::vector<Report> ScriptedBackend::written() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->written;
}

int ScriptedBackend::reads_started() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->reads_started;
}

const void *ScriptedBackend::last_read_buffer() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->last_read_buffer;
}

int ScriptedBackend::open_connections() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->open_connections;
}

int ScriptedBackend::aborted() const
{
    // Atomic, so it is read without the mutex; finish counts it before completing.
    return state->aborted;
}

int ScriptedBackend::in_flight() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return int(state->in_flight.size());
}

std::vector<std::u16string> ScriptedBackend::opened() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->opened;
}

std::vector<std::u16string> ScriptedBackend::present_interfaces()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    std::vector<std::u16string> paths;
    for (const Interface &interface : state->interfaces) {
        if (interface.present)
            paths.push_back(interface.path);
    }
    return paths;
}

// Unlike present_interfaces, absent entries are included, with active set to false.
std::vector<platform::ListedInterface> ScriptedBackend::listed_interfaces()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    std::vector<platform::ListedInterface> listed;
    for (const Interface &interface : state->interfaces)
        listed.push_back({interface.path, interface.present});
    return listed;
}

// The first present entry with the path decides: a set open_error fails with that error, otherwise
// a connection is made and counted; no present match fails with ERROR_FILE_NOT_FOUND.
std::unique_ptr<platform::HidConnection> ScriptedBackend::open(const std::u16string &path)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    for (const Interface &interface : state->interfaces) {
        if (interface.path == path && interface.present && interface.open_error != ERROR_SUCCESS) {
            SetLastError(interface.open_error);
            return nullptr;
        }
        if (interface.path == path && interface.present) {
            state->opened.push_back(path);
            ++state->open_connections;
            return std::make_unique<Connection>(state, interface);
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

} // namespace scripted
