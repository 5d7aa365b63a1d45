#include "tests/worker/support/running_worker.h"

#include "platform/bus.h"

#include <QCoreApplication>

RunningWorker::RunningWorker(std::shared_ptr<platform::HidBackend> device, int32_t update_request)
{
    platform::install_backend(std::move(device));
    worker.update_request = update_request;
    worker.start();
}

RunningWorker::~RunningWorker()
{
    worker.stop();
}

void RunningWorker::stop()
{
    worker.stop();
    QCoreApplication::processEvents();
}
