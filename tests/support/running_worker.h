#pragma once

#include "platform/hid_backend.h"
#include "tests/support/debug_capture.h"
#include "tests/support/worker_events.h"
#include "worker/qcommusb.h"

#include <memory>

// A worker on its own thread against `device`, with its debug lines and
// signals on record. The capture outlives the thread that writes to it.
struct RunningWorker {
    // Puts `device` on the bus as the only device ever seen; the thread
    // starts with start().
    explicit RunningWorker(std::shared_ptr<platform::HidBackend> device);
    ~RunningWorker();

    void start() { worker.start(); }
    // As the window's destructor does it.
    void stop();

    DebugCapture debug;
    QCommUsb worker;
    WorkerEvents events{worker};
};
