#pragma once

#include "app/cli/command_output.h"
#include "app/cli/command_result.h"
#include "worker/refusal_notice.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class DeviceThread;

// What every command's run shares: the wait for the device, the end of the
// run with its result, and Ctrl-C, which stops the device thread where it is.
class CommandSession : public QObject
{
    Q_OBJECT

public:
    // A cooperative stop takes a few milliseconds; Ctrl-C promises the user
    // an exit within 500.
    static constexpr int STOP_PATIENCE_MS = 100;
    // Ends the process at once, its output flushed, without waiting for a
    // device thread that still waits for a cancelled transfer.
    [[noreturn]] static void leave_now(int exit_code);

    virtual void start() = 0;
    virtual void interrupt();
    bool has_finished() const { return done; }
    // Once finished: how the run ended.
    CommandResult outcome() const { return ended_as; }

    // For a run among several in one process: a device thread slow to stop
    // is left to end on its own instead of ending the process, and the
    // command that holds the runs asks each to stop before it waits for any.
    void leave_stuck_thread_running() { exits_when_stuck = false; }
    void ask_device_thread_to_stop();
    // Runs asked to stop side by side share one patience: the stop at the
    // end of this run waits no longer than `deadline`.
    void stop_by(const QDeadlineTimer &deadline) { stop_deadline = deadline; }
    // False while the device thread waits for a cancelled transfer.
    bool device_thread_stopped(int patience_ms);

signals:
    void finished(int exit_code);

protected:
    CommandSession(CommandOutput &output, int wait_ms);

    virtual DeviceThread &device_thread() = 0;
    // The wait for the device has run out: the run ends, with no device.
    virtual void wait_ran_out();
    // At the end of the wait, with what the device thread's search says of
    // a refusal: one that has lasted is told through `log`, as the thread
    // tells it, after the lines the thread has told already.
    void tell_lasting_refusal(RefusalNotice::AtWaitEnd refusal, const std::function<void(const QString &)> &log);
    // Why the wait ran out, for the user: by default, no Kest I came.
    virtual QString no_device_note() const;
    // What the look at USB told of it, for the JSON result; none by default.
    virtual std::optional<UsbCause> no_device_cause() const { return std::nullopt; }

    // Starts the wait for the device unless it runs already.
    void keep_waiting();
    void stop_waiting();
    // Once: stops the device thread, then shows the note and the result.
    void finish(CommandResult result, const QString &note = QString());
    // For a run of several units, whose own runs told their results and the
    // summary: ends with the result that weighs most.
    void finish_as(CommandResult result);
    // True once the run is over, and from then on its device thread's queued
    // signals are dropped. Ctrl-C that came meanwhile ends it here.
    bool over();
    // The user's answer to the question: true for a yes while the run goes
    // on; a no ends the run.
    bool answered_yes(bool yes);
    QString wait_text() const;

    CommandOutput &output;

private:
    QTimer device_wait;
    bool done = false;
    bool exits_when_stuck = true;
    QDeadlineTimer stop_deadline{QDeadlineTimer::Forever};   // Forever: STOP_PATIENCE_MS of its own
    CommandResult ended_as = CommandResult::Interrupted;
};
