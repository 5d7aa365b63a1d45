/*
 * Interposes on every connection that the wrapped backend opens. Each write and read is logged
 * with its start time before it reaches the device, and the device is handed a TimedCompletion
 * that stamps the completion time before calling the caller's own completion. Every connection has
 * its own Log, shared by the connection, its completions and the TimedLink, which keeps each Log
 * so it can be read after the connection closes. The link's mutex guards the list of logs and each
 * Log's mutex guards its entries; where both are held, the link's is taken first.
 */
#include "timed_link.h"

#include "platform/clock.h"

#include <deque>

namespace bench {

struct TimedLink::Log {
    mutable std::mutex mutex;
    std::vector<TransferTimes> transfers;
};

namespace {

// Notes the completion time, then passes the completion on.
class TimedCompletion : public platform::IoCompletion {
public:
    TimedCompletion(std::shared_ptr<TimedLink::Log> log, size_t index, platform::IoCompletion *done)
        : log(std::move(log)), index(index), done(done)
    {
    }

    void complete(DWORD error, DWORD bytes) override
    {
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            // The entry is found by index rather than by pointer, because later push_backs may
            // reallocate the vector.
            log->transfers[index].completed = platform::now_us();
        }
        // The time is taken before the completion is passed on, so it leaves out whatever the
        // caller does when its transfer ends.
        done->complete(error, bytes);
    }

    // Lets abort find the wrapper the device was given for a caller's completion.
    bool passes_on_to(const platform::IoCompletion *operation) const { return done == operation; }

private:
    std::shared_ptr<TimedLink::Log> log;
    size_t index;
    platform::IoCompletion *done;
};

class TimedConnection : public InterposedConnection {
public:
    TimedConnection(std::unique_ptr<platform::HidConnection> device, std::shared_ptr<TimedLink::Log> log)
        : InterposedConnection(std::move(device)), log(std::move(log))
    {
    }
    // The device goes first, ending what it still has while the completions exist.
    ~TimedConnection() override { device.reset(); }

    bool start_write(const uint8_t *report, DWORD length, platform::IoCompletion *done) override
    {
        // The logged command is the report's second byte, or 0 for a report shorter than two
        // bytes.
        return device->start_write(report, length, timed(true, length > 1 ? report[1] : 0, done));
    }

    bool start_read(uint8_t *buffer, DWORD length, platform::IoCompletion *done) override
    {
        return device->start_read(buffer, length, timed(false, 0, done));
    }

    bool abort(platform::IoCompletion *operation) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Searching from the newest wrapper finds the latest transfer started with that
        // completion. The device is asked to abort the wrapper, because the wrapper is what it was
        // given.
        for (auto it = completions.rbegin(); it != completions.rend(); ++it) {
            if (it->passes_on_to(operation))
                return device->abort(&*it);
        }
        // False when no transfer on this connection was started with that completion.
        return false;
    }

private:
    platform::IoCompletion *timed(bool write, uint8_t command, platform::IoCompletion *done)
    {
        size_t index;
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            index = log->transfers.size();
            // The start is stamped before the device receives the transfer, and completed stays 0
            // until the completion arrives.
            log->transfers.push_back({write, command, platform::now_us(), 0});
        }
        std::lock_guard<std::mutex> lock(mutex);
        // A deque's emplace_back leaves the addresses of earlier elements unchanged, so the
        // pointers already handed to the device stay valid.
        completions.emplace_back(log, index, done);
        return &completions.back();
    }

    std::shared_ptr<TimedLink::Log> log;
    // Kept for the connection's life: the device may complete after an abort was asked.
    std::deque<TimedCompletion> completions;
    std::mutex mutex;   // an abort may come from another thread
};

} // namespace

TimedLink::TimedLink(std::shared_ptr<platform::HidBackend> device) : InterposedLink(std::move(device)) {}

std::unique_ptr<platform::HidConnection> TimedLink::interpose(std::unique_ptr<platform::HidConnection> connection)
{
    auto log = std::make_shared<Log>();
    {
        std::lock_guard<std::mutex> lock(mutex);
        logs.push_back(log);
    }
    return std::make_unique<TimedConnection>(std::move(connection), std::move(log));
}

std::vector<std::vector<TransferTimes>> TimedLink::connections() const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::vector<TransferTimes>> each;
    for (const std::shared_ptr<Log> &log : logs) {
        std::lock_guard<std::mutex> log_lock(log->mutex);
        each.push_back(log->transfers);
    }
    return each;
}

std::vector<TransferTimes> TimedLink::transfers() const
{
    std::vector<TransferTimes> all;
    // The connections are joined in the order they were opened, as connections() returns them.
    for (const std::vector<TransferTimes> &connection : connections())
        all.insert(all.end(), connection.begin(), connection.end());
    return all;
}

void TimedLink::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::shared_ptr<Log> &log : logs) {
        std::lock_guard<std::mutex> log_lock(log->mutex);
        log->transfers.clear();
    }
}

} // namespace bench
