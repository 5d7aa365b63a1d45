/*
 * Records the completions that a platform::IoCompletion receives, under one mutex, so that a test
 * thread can wait for an operation the backend completes on another thread. complete counts every
 * call and keeps only the last error and byte count. wait blocks until at least one completion has
 * arrived or the time runs out.
 */
#pragma once

#include "platform/hid_backend.h"

#include <condition_variable>
#include <mutex>

namespace hidapi_test {

// One started operation's completion, as the backend reports it.
class CompletionRecorder final : public platform::IoCompletion {
public:
    void complete(DWORD error, DWORD bytes) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++completions;
        last_error = error;
        last_bytes = bytes;
        changed.notify_all();
    }

    // Real time; true once the operation has completed.
    bool wait(int timeout_ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is checked before any waiting, so a completion that arrived before this
        // call makes it return true at once.
        return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return completions > 0; });
    }

    int count() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return completions;
    }
    DWORD error() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return last_error;
    }
    DWORD bytes() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return last_bytes;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    int completions = 0;
    DWORD last_error = ERROR_SUCCESS;
    DWORD last_bytes = 0;
};

} // namespace hidapi_test
