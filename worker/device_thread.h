#pragma once

#include "platform/windows_services.h"

#include <QThread>

#include <mutex>

// A thread that talks to one device at a time and can be stopped from another
// thread wherever it is: its pauses wake at once and its pending exchange is
// cancelled. Subclasses call stop() in their own destructor, before the state
// that run() uses is gone.
class DeviceThread : public QThread
{
public:
    explicit DeviceThread(QObject *parent = nullptr);
    ~DeviceThread() override;

    // Ends the thread wherever it is and returns once run() has returned with
    // its device handle closed. Called from another thread.
    void stop();
    // The same, for at most patience_ms. False when the thread has not ended
    // by then: a cancelled transfer that the system is slow to complete.
    bool stop_within(int patience_ms);

protected:
    bool stopping() const;
    // Called first in run(). A write to a device that has just gone is refused
    // at once and its wait lasts the whole time-out, which no cancel reaches;
    // from then on the stop's wake-up ends that wait as it ends a pause.
    void let_stop_end_refused_transfers();
    // Waits on the wake event instead of sleeping, so that stop() cuts it short.
    // False when the thread is to stop.
    bool pause(DWORD milliseconds);

    void hold_device(void *handle);
    void close_device();

private:
    void cancel_device_io();

    HANDLE wake_event;
    std::mutex device_mutex;   // guards device_handle against a cancel from the stopping thread
    void *device_handle = nullptr;
};
