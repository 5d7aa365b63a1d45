#pragma once

// The transfers a test device never takes: a cancel takes them back, and the
// connection's end completes the rest as aborted.

#include "platform/hid_backend.h"

#include <algorithm>
#include <vector>

namespace e2e {

class HeldTransfers {
public:
    HeldTransfers() = default;
    HeldTransfers(const HeldTransfers &) = delete;
    HeldTransfers &operator=(const HeldTransfers &) = delete;
    // With the connection, under none of its locks.
    ~HeldTransfers()
    {
        for (platform::IoCompletion *done : held)
            done->complete(ERROR_OPERATION_ABORTED, 0);
    }

    void hold(platform::IoCompletion *done) { held.push_back(done); }

    // HidConnection::abort(): true when `operation` was held, and is no longer.
    bool abort(platform::IoCompletion *operation)
    {
        const auto pending = std::find(held.begin(), held.end(), operation);
        if (pending == held.end())
            return false;
        held.erase(pending);
        return true;
    }

private:
    std::vector<platform::IoCompletion *> held;
};

} // namespace e2e
