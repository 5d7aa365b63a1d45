#pragma once

#include "platform/hid_backend.h"
#include "tests/support/debug_capture.h"
#include "tests/support/worker_events.h"
#include "worker/qcommusb.h"

#include <memory>

// A worker on its own thread against `device`, with its debug lines and
// signals on record. The capture outlives the thread that writes to it.
struct RunningWorker {
    // Puts `device` on the bus; the thread starts with start().
    explicit RunningWorker(std::shared_ptr<platform::HidBackend> device);
    ~RunningWorker();

    void start() { worker.start(); }

    // Stops the thread and takes in the signals still queued.
    void stop();

    DebugCapture debug;
    QCommUsb worker;
    WorkerEvents events{worker};
};
