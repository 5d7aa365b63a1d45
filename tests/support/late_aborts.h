#pragma once

// Ends cancelled operations of a test device the way Windows ends them:
// later, on a thread of its own, no sooner than the layer's cancellation delay
// after the request, with ERROR_OPERATION_ABORTED. For test devices that have
// no thread of their own.

#include "platform/hid_backend.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class LateAborts {
public:
    LateAborts() = default;
    // Ends at once what is still waiting, then stops the thread.
    ~LateAborts();
    LateAborts(const LateAborts &) = delete;
    LateAborts &operator=(const LateAborts &) = delete;

    // Called with none of the device's locks held by the caller's completions.
    void abort_later(platform::IoCompletion *operation);

private:
    struct Abort {
        platform::IoCompletion *operation;
        platform::Micros due;
    };

    void run();

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Abort> waiting;
    bool stopping = false;
    std::thread thread;   // started with the first abort
};
