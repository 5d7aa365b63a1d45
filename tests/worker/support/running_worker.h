#pragma once

#include "platform/hid_backend.h"
#include "tests/worker/support/debug_capture.h"
#include "tests/worker/support/worker_events.h"
#include "worker/qcommusb.h"

#include <memory>

// A worker running on its own thread against `device`, with its debug lines
// and signals on record. The capture outlives the thread that writes to it.
struct RunningWorker {
    explicit RunningWorker(std::shared_ptr<platform::HidBackend> device, int32_t update_request = 0);
    ~RunningWorker();

    // Stops the thread and takes in the signals still queued.
    void stop();

    DebugCapture debug;
    QCommUsb worker;
    WorkerEvents events{worker};
};
