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
    // Tells the thread to stop and returns at once, so that several threads
    // stop side by side; stop_within() then waits.
    void ask_to_stop();

protected:
    // The probe exchanges with the units on the thread's behalf.
    friend class UnitProbe;

    bool stopping() const;
    // Waits on the wake event instead of sleeping, so that stop() cuts it short.
    // False when the thread is to stop.
    bool pause(DWORD milliseconds);

    // The device the thread now talks to: a stop cancels its pending
    // exchange, and ends the wait of a write it refused at once (the device
    // has just gone), which no cancel reaches.
    void hold_device(void *handle);
    void close_device();

private:
    void cancel_device_io();

    HANDLE wake_event;
    std::mutex device_mutex;   // guards device_handle against a cancel from the stopping thread
    void *device_handle = nullptr;
};
