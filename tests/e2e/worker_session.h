#pragma once

// A worker thread running against one device on the platform's bus, the way
// the window runs it, with every signal recorded.

#include "platform/hid_backend.h"
#include "tests/support/running_worker.h"

#include <memory>

namespace e2e {

// Real-time patience for anything the device and the worker should do soon.
constexpr int kPatienceMs = 30000;
// Clock speed of these tests: a 5 s time-out lasts 50 ms, while a busy host
// still cannot stretch an instant exchange into a time-out.
constexpr double kFastClock = 100;

struct UpdateRun {
    bool offered = false;   // the worker offered the update and it was confirmed
    size_t first = 0;       // first event of the run
    size_t end = 0;         // the trigger's closing progress value, or nothing
    bool finished = false;
    bool succeeded = false;
};

class WorkerSession {
public:
    // Plugs `device` in as the only device on the bus, then starts the worker.
    explicit WorkerSession(std::shared_ptr<platform::HidBackend> device);

    const WorkerEvents &events() const { return running.events; }
    // Drops the events so far (indices go on counting), for long runs.
    void forget_events() { running.events.forget(); }

    // Waits for the invitation to click UPDATE after event `from`; the index
    // of the event after it, or -1.
    int wait_for_offer(size_t from);
    // Waits for the offer, confirms it as the window does, and waits for the run.
    UpdateRun run_update(size_t from);
    // Confirms again on the connection that was offered the update last.
    UpdateRun confirm_update();

    // Stops the worker as the window's destructor does.
    void stop() { running.stop(); }

private:
    RunningWorker running;
};

} // namespace e2e
