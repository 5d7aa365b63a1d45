/*
 * Puts the device on the platform bus; stop() halts the worker, then processes events so queued
 * signals are recorded.
 */
#include "tests/worker/support/running_worker.h"

#include "platform/bus.h"

#include <QCoreApplication>

RunningWorker::RunningWorker(std::shared_ptr<platform::HidBackend> device)
{
    platform::install_backend(std::move(device));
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
