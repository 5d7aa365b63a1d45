#include "platform/late_aborts.h"

#include "platform/clock_wait.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace platform {

namespace {

class LateAborts {
public:
    void add(std::function<void()> complete)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            waiting.push_back({std::move(complete), now_us() + cancellation_delay()});
            if (!thread.joinable()) {
                thread = std::thread([this] { run(); });
                pthread_setname_np(thread.native_handle(), "late-aborts");
            }
        }
        changed.notify_all();
    }

private:
    struct Abort {
        std::function<void()> complete;
        Micros due;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !waiting.empty(); });
            // Requests come in order, and with one delay they fall due in order.
            const Micros due = waiting.front().due;
            wait_on_clock(lock, changed, due, [] { return false; });
            std::function<void()> complete = std::move(waiting.front().complete);
            waiting.pop_front();
            lock.unlock();
            complete();
            // What it held (the device, at the last) goes without the lock.
            complete = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Abort> waiting;
    std::thread thread;   // started with the first abort, and there for the process's life
};

} // namespace

void complete_aborted_later(std::function<void()> complete)
{
    // Never destroyed: a completion may still be due while the process ends.
    static LateAborts *const late_aborts = new LateAborts;
    late_aborts->add(std::move(complete));
}

} // namespace platform
