#include "app/cli/command_session.h"

#include "app/cli/interrupt_notifier.h"
#include "app/log/run_log.h"
#include "worker/device_thread.h"
#include "worker/unit_search.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

CommandSession::CommandSession(CommandOutput &output, int wait_ms) : output(output)
{
    device_wait.setSingleShot(true);
    // A coarse timer may fire a little early; the wait is the user's promise.
    device_wait.setTimerType(Qt::PreciseTimer);
    device_wait.setInterval(wait_ms);
    connect(&device_wait, &QTimer::timeout, this, &CommandSession::wait_ran_out);
}

void CommandSession::wait_ran_out()
{
    finish(CommandResult::NoDevice, no_device_note());
}

void CommandSession::tell_lasting_refusal(RefusalNotice::AtWaitEnd refusal,
                                          const std::function<void(const QString &)> &log)
{
    if (refusal == RefusalNotice::AtWaitEnd::TellNow)
        log(device_inaccessible_line());
    else if (refusal == RefusalNotice::AtWaitEnd::ToldBefore)
        // Its line may still be queued; it comes before the end.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void CommandSession::interrupt()
{
    finish(CommandResult::Interrupted, QString::fromUtf8("interrompu"));
}

void CommandSession::keep_waiting()
{
    if (!device_wait.isActive())
        device_wait.start();
}

void CommandSession::stop_waiting()
{
    device_wait.stop();
}

void CommandSession::finish(CommandResult result, const QString &note)
{
    if (done)
        return;
    done = true;
    ended_as = result;
    device_wait.stop();
    const int patience_ms =
        stop_deadline.isForever() ? STOP_PATIENCE_MS : static_cast<int>(stop_deadline.remainingTime());
    const bool stopped = device_thread().stop_within(patience_ms);
    if (!note.isEmpty())
        output.note(note);
    if (result == CommandResult::NoDevice)
        output.no_device(no_device_cause());
    else
        output.result(result);
    if (!stopped && exits_when_stuck)
        leave_now(exit_code(result));
    emit finished(exit_code(result));
}

void CommandSession::finish_as(CommandResult result)
{
    done = true;
    ended_as = result;
    device_wait.stop();
    emit finished(exit_code(result));
}

void CommandSession::leave_now(int exit_code)
{
    // A device thread still waits for a cancelled transfer to complete; the
    // user is not kept waiting for it. The process leaves without it, as one
    // that is closed does, and its handle goes with the process.
    RunLog::finish(QStringLiteral("exit %1, without waiting for a device thread").arg(exit_code));
    std::fflush(nullptr);
    std::_Exit(exit_code);
}

bool CommandSession::answered_yes(bool yes)
{
    if (over())
        return false;
    if (!yes)
        finish(CommandResult::Interrupted, QString::fromUtf8("mise à jour refusée"));
    return yes;
}

void CommandSession::ask_device_thread_to_stop()
{
    device_thread().ask_to_stop();
}

bool CommandSession::device_thread_stopped(int patience_ms)
{
    return device_thread().stop_within(patience_ms);
}

bool CommandSession::over()
{
    if (!done && InterruptNotifier::requested())
        interrupt();
    return done;
}

QString CommandSession::no_device_note() const
{
    return QString::fromUtf8("aucun Velandrix Kest I trouvé en %1").arg(wait_text());
}

QString CommandSession::wait_text() const
{
    return QString::fromUtf8("%1 s").arg(device_wait.interval() / 1000.0);
}
