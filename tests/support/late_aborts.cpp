/*
 * Runs one background thread that completes queued operations with ERROR_OPERATION_ABORTED once
 * each one's due time has passed. The thread is created with the first request and joined by the
 * destructor.
 */
#include "tests/support/late_aborts.h"

#include "platform/clock_wait.h"

LateAborts::~LateAborts()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
    // After the join, no thread touches `waiting`, so what is left completes here without the
    // lock.
    for (const Abort &abort : waiting)
        abort.operation->complete(ERROR_OPERATION_ABORTED, 0);
}

void LateAborts::abort_later(platform::IoCompletion *operation)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        waiting.push_back({operation, platform::now_us() + platform::cancellation_delay()});
        if (!thread.joinable())
            thread = std::thread([this] { run(); });
    }
    changed.notify_all();
}

void LateAborts::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        if (waiting.empty()) {
            changed.wait(lock, [this] { return stopping || !waiting.empty(); });
            continue;
        }
        // Requests come in order, and with one delay they fall due in order.
        const Abort next = waiting.front();
        if (!platform::wait_on_clock(lock, changed, next.due, [this] { return stopping; })) {
            waiting.pop_front();
            // The lock is dropped around complete, so a completion may call abort_later again
            // without deadlocking.
            lock.unlock();
            next.operation->complete(ERROR_OPERATION_ABORTED, 0);
            lock.lock();
        }
    }
}
