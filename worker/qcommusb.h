#pragma once

#include "link/bl_frame.h"
#include "worker/choice_refusal.h"
#include "worker/device_thread.h"
#include "worker/unit_probe.h"
#include "worker/unit_search.h"
#include "worker/t_ui_refresh.h"
#include "worker/t_update_outcome.h"

#include <QString>

#include <atomic>
#include <cstdint>

struct DeviceIdentity;

// The device worker: finds the Kest I, polls and identifies it, decides
// whether it may be updated and runs the update. All device I/O happens on
// its thread; the window and the command line hear from it only through
// its signals, and ask for an update through update_request.
class QCommUsb : public DeviceThread
{
    Q_OBJECT

public:
    explicit QCommUsb(QObject *parent = nullptr);
    ~QCommUsb() override;

    // Before the thread starts; see UnitSearch.
    void choose(const DeviceChoice &choice) { search.choose(choice); }
    void share_claims(std::shared_ptr<UnitClaims> claims) { search.share_claims(std::move(claims)); }
    // From any thread; see UnitSearch.
    bool unit_away() const { return search.unit_away(); }
    QString unit_path() const { return search.unit_path(); }
    std::optional<UsbCause> usb_cause() const { return search.usb_cause(); }
    RefusalNotice::AtWaitEnd wait_ends() { return search.wait_ends(); }

    // The user has confirmed an update: stores 1 in update_request.
    void request_update() { update_request = 1; }

    // 1: the device is in update mode now; 0: it was asked to switch, or the
    // user was told how to switch it.
    int activate_update_mode(void *handle);

    // Erase, write, verify, sign and restart. 0 on success, -1 at the first failure.
    int velandrix_update(void *handle);

    // Nonzero once the user has confirmed an update. The window stores 1 (the
    // command line through request_update()); the worker clears it on every
    // open and after every update run.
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
    void signal_choice_refused(ChoiceRefusal);

protected:
    void run() override;

private:
    // The steps of velandrix_update, on this thread and its device.
    friend class UpdateSteps;

    enum class ConnectionEnd { Lost, Stopped };

    ConnectionEnd poll_device(void *handle);
    bool identify(void *handle, T_BL_FRAME &answer);
    bool decide_update(void *handle, const DeviceIdentity &identity);
    // The stand-in image, a pattern no device can run, never reaches a real
    // device: true (after telling the user) when `handle` is one.
    bool standin_refused(void *handle);
    void update_trigger(void *handle, bool offered);
    void emit_log(const char *text);

    UnitProbe probe{*this};
    UnitSearch search{probe};
    // Bytes 1 to 16 of the connection's first valid query answer.
    uint8_t device_info[16] = {};
};
