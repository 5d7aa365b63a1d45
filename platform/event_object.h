#pragma once

// A Windows event: manual-reset (stays signalled until reset) or auto-reset
// (a successful wait takes the signal).

#include "platform/kernel_object.h"
#include "platform/win32_api.h"

#include <condition_variable>
#include <mutex>

namespace platform {

class EventObject : public KernelObject {
public:
    EventObject(bool manual_reset, bool initially_signalled);

    ObjectKind kind() const override { return ObjectKind::Event; }

    void set();
    void reset();
    // True when the event was signalled within `milliseconds` of clock time (INFINITE: no limit).
    bool wait(DWORD milliseconds);

private:
    std::mutex mutex;
    std::condition_variable changed;
    const bool manual_reset;
    bool signalled;
};

} // namespace platform
