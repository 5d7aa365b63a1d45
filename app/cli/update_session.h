#pragma once

#include "app/cli/command_session.h"
#include "app/cli/confirmation_prompt.h"
#include "worker/qcommusb.h"

// `update`: the window's road with a terminal in place of the window. It
// drives the worker through its signals and request_update() only, and confirms
// on the terminal (or in advance, with --yes) where the window asks "Oui".
class UpdateSession : public CommandSession
{
    Q_OBJECT

public:
    UpdateSession(CommandOutput &output, bool confirmed_in_advance, int wait_ms, const DeviceChoice &choice);

    // The connection instructions, then the run.
    void start() override;
    // Stopped by Ctrl-C: a unit left in update mode is finished by a new run.
    void interrupt() override;
    // The run alone, for a unit that is plugged in already.
    void begin();
    // What the user is told to run after a failure.
    void resume_with(const QString &command) { resume_command = command; }
    // See UnitSearch.
    bool unit_away() const { return worker.unit_away(); }
    QString unit_path() const { return worker.unit_path(); }

protected:
    DeviceThread &device_thread() override { return worker; }
    void wait_ran_out() override;
    QString no_device_note() const override;
    std::optional<UsbCause> no_device_cause() const override { return worker.usb_cause(); }

private:
    void on_log(const QString &line);
    void on_status(T_UI_REFRESH status);
    void on_outcome(T_UPDATE_OUTCOME outcome);
    void on_answer(bool yes);
    void request_update();

    QCommUsb worker;
    ConfirmationPrompt prompt;
    bool confirmed;
    bool asking = false;
    bool offered = false;    // the update is offered, and the device not lost since
    bool offered_once = false;   // the unit has been in update mode, ready, on this run
    bool invitation_next = false;   // offered: the worker's next line is the invitation to click UPDATE
    bool installed = false;  // the update sequence reached the restart
    QString resume_command = QStringLiteral("velandrix-cli update");
};
