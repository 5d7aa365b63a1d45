#include "worker/device_thread.h"

DeviceThread::DeviceThread(QObject *parent)
    : QThread(parent),
      wake_event(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

DeviceThread::~DeviceThread()
{
    CloseHandle(wake_event);
}

void DeviceThread::stop()
{
    requestInterruption();
    SetEvent(wake_event);
    // The thread may start a new exchange right after a cancel, before it
    // looks at the request again, so the cancel is repeated until it is gone.
    do
        cancel_device_io();
    while (!wait(5));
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
