#pragma once

#include "app/cli/command_output.h"
#include "app/cli/command_result.h"

#include <QObject>
#include <QTimer>

class DeviceThread;

// What the two commands share: the wait for the device, the end of the run
// with its result, and Ctrl-C, which stops the device thread where it is.
class CommandSession : public QObject
{
    Q_OBJECT

public:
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
    // False while the device thread waits for a cancelled transfer.
    bool device_thread_stopped(int patience_ms);

signals:
    void finished(int exit_code);

protected:
    CommandSession(CommandOutput &output, int wait_ms);

    virtual DeviceThread &device_thread() = 0;
    // Why the wait ran out, for the user: by default, no Kest I came.
    virtual QString no_device_note() const;

    // Starts the wait for the device unless it runs already.
    void keep_waiting();
    void stop_waiting();
    // Once: stops the device thread, then shows the note and the result.
    void finish(CommandResult result, const QString &note = QString());
    // True once the run is over, and from then on its device thread's queued
    // signals are dropped. Ctrl-C that came meanwhile ends it here.
    bool over();
    QString wait_text() const;

    CommandOutput &output;

private:
    QTimer device_wait;
    bool done = false;
    bool exits_when_stuck = true;
    CommandResult ended_as = CommandResult::Interrupted;
};
