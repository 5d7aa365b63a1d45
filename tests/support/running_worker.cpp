/*
 * Clears the bus's memory of seen interfaces and installs the device; on destruction it stops the
 * worker thread if it is running.
 */
#include "tests/support/running_worker.h"

#include "platform/bus.h"

RunningWorker::RunningWorker(std::shared_ptr<platform::HidBackend> device)
{
    platform::forget_seen_interfaces();
    platform::install_backend(std::move(device));
}

RunningWorker::~RunningWorker()
{
    stop();
}

void RunningWorker::stop()
{
    if (worker.isRunning())
        worker.stop();
}
