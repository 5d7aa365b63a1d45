#pragma once

#include "link/bl_frame.h"
#include "worker/device_search.h"
#include "worker/t_ui_refresh.h"
#include "worker/t_update_outcome.h"

#include <QString>

#include <atomic>
#include <cstdint>

struct DeviceIdentity;

// The device worker: finds the Kest I, polls and identifies it, decides
// whether it may be updated and runs the update. All device I/O happens on
// its thread; the window and the command line hear from it only through
// its signals.
class QCommUsb : public DeviceSearch
{
    Q_OBJECT

public:
    explicit QCommUsb(QObject *parent = nullptr);
    ~QCommUsb() override;

    // 1: the device is in update mode now; 0: it was asked to switch, or the
    // user was told how to switch it.
    int activate_update_mode(void *handle);

    // Erase, write, verify, sign and restart. 0 on success, -1 at the first failure.
    int velandrix_update(void *handle);

    // Nonzero once the user has confirmed an update. The window or the command
    // line stores 1; the worker clears it on every open and after every update run.
    std::atomic<int32_t> update_request{0};

signals:
    void signal_progress_change(int);
    void signal_status_change(T_UI_REFRESH);
    void signal_log(QString);
    // Where the road ended on this connection, or waits for the user; the
    // window does not need it.
    void signal_outcome(T_UPDATE_OUTCOME);
    // The chosen device cannot be told apart (never for the window, which
    // takes the first); the worker has ended.
    void signal_choice_refused(QString);

protected:
    void run() override;
    void device_inaccessible(const QString &line) override;
    void choice_refused(const QString &line) override;

private:
    enum class ConnectionEnd { Lost, Stopped };

    ConnectionEnd poll_device(void *handle);
    bool identify(void *handle, T_BL_FRAME &answer);
    bool decide_update(void *handle, const DeviceIdentity &identity);
    // The stand-in image, a pattern no device can run, never reaches a real
    // device: true (after telling the user) when `handle` is one.
    bool standin_refused(void *handle);
    void update_trigger(void *handle, bool offered);
    int fail_update(const char *message);
    int fail_update_at(const char *format, uint32_t address);
    void emit_log(const char *text);

    // Bytes 1 to 16 of the connection's first valid query answer.
    uint8_t device_info[16] = {};
};
