#include "app/cli/command_session.h"

#include "worker/device_thread.h"

#include <QCoreApplication>

CommandSession::CommandSession(CommandOutput &output, int wait_ms) : output(output)
{
    device_wait.setSingleShot(true);
    // A coarse timer may fire a little early; the wait is the user's promise.
    device_wait.setTimerType(Qt::PreciseTimer);
    device_wait.setInterval(wait_ms);
    connect(&device_wait, &QTimer::timeout, this, [this] { finish(CommandResult::NoDevice, no_device_note()); });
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
    device_wait.stop();
    device_thread().stop();
    QCoreApplication::sendPostedEvents(this);
    if (!note.isEmpty())
        output.note(note);
    output.result(result);
    emit finished(exit_code(result));
}

QString CommandSession::wait_text() const
{
    return QString::fromUtf8("%1 s").arg(device_wait.interval() / 1000.0);
}
