#include "worker/qcommusb.h"

#include "link/hid_link.h"

QCommUsb::QCommUsb(QObject *parent)
    : QThread(parent),
      wake_event(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

QCommUsb::~QCommUsb()
{
    stop();
    CloseHandle(wake_event);
}

void QCommUsb::stop()
{
    requestInterruption();
    SetEvent(wake_event);
    // The worker may start a new exchange right after a cancel, before it
    // looks at the request again, so the cancel is repeated until it is gone.
    do
        cancel_device_io();
    while (!wait(5));
}

bool QCommUsb::stopping() const
{
    return isInterruptionRequested();
}

bool QCommUsb::pause(DWORD milliseconds)
{
    WaitForSingleObject(wake_event, milliseconds);
    return !stopping();
}

void QCommUsb::hold_device(void *handle)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    device_handle = handle;
}

void QCommUsb::close_device()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    CloseHandle(device_handle);
    device_handle = nullptr;
}

void QCommUsb::cancel_device_io()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    if (device_handle)
        CancelIoEx(device_handle, nullptr);
}

void QCommUsb::emit_log(const char *text)
{
    emit signal_log(QString::fromUtf8(text));
}
