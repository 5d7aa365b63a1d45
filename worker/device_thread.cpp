#include "worker/device_thread.h"

#include "link/hid_link.h"

#include <QElapsedTimer>

namespace {

constexpr unsigned long CANCEL_INTERVAL_MS = 5;
constexpr int STOP_ROUND_MS = 1000;

} // namespace

DeviceThread::DeviceThread(QObject *parent)
    : QThread(parent),
      wake_event(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    // The thread's last act, after run() has returned: the device lock, which
    // stop_within() takes once the thread has ended, so that ThreadSanitizer
    // sees all that run() did as ordered before what the stopping thread does next.
    connect(this, &QThread::finished, this, [this] { std::lock_guard<std::mutex> lock(device_mutex); },
            Qt::DirectConnection);
}

DeviceThread::~DeviceThread()
{
    CloseHandle(wake_event);
}

void DeviceThread::stop()
{
    while (!stop_within(STOP_ROUND_MS)) {
    }
}

void DeviceThread::ask_to_stop()
{
    requestInterruption();
    SetEvent(wake_event);
    cancel_device_io();
}

bool DeviceThread::stop_within(int patience_ms)
{
    requestInterruption();
    SetEvent(wake_event);
    QElapsedTimer stopping_for;
    stopping_for.start();
    // The thread may start a new exchange right after a cancel, before it
    // looks at the request again, so the cancel is repeated until it is gone.
    do {
        cancel_device_io();
        if (wait(CANCEL_INTERVAL_MS)) {
            // QThread::wait() orders nothing that ThreadSanitizer sees; the
            // device lock, which the thread took last as it closed its
            // device, orders what it did before.
            std::lock_guard<std::mutex> lock(device_mutex);
            return true;
        }
    } while (!stopping_for.hasExpired(patience_ms));
    return false;
}

bool DeviceThread::stopping() const
{
    return isInterruptionRequested();
}

bool DeviceThread::pause(DWORD milliseconds)
{
    WaitForSingleObject(wake_event, milliseconds);
    return !stopping();
}

void DeviceThread::hold_device(void *handle)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    device_handle = handle;
    SetTransferStopEvent(wake_event);
}

void DeviceThread::close_device()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    CloseHandle(device_handle);
    device_handle = nullptr;
}

void DeviceThread::cancel_device_io()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    if (device_handle)
        CancelIoEx(device_handle, nullptr);
}
