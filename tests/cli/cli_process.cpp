/*
 * Runs velandrix-cli as a child process against a simulated device and collects what it writes.
 * environment_for turns a Device into the child's environment for both ways of starting it.
 * RunningCli starts the command directly and reads its output as it comes: take_output splits
 * standard output into whole lines, counts progress objects and gathers standard error into one
 * Run. The wait methods test that Run, and finish ends the process and hands it back.
 * run_on_terminal instead runs the command under script(1), so it has a terminal and can be typed
 * at.
 */
#include "cli_process.h"

#include <QJsonDocument>
#include <QStandardPaths>

#include <signal.h>

namespace cli {

QProcessEnvironment environment_for(const Device &device)
{
    // The three optional variables are removed before being set again. A value from the test's own
    // environment never reaches a run that asked for none. device.settings goes in last, so its
    // keys override anything set above.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELANDRIX_SIMULATOR"), device.simulator);
    environment.remove(QStringLiteral("VELANDRIX_SIM_STATE"));
    environment.remove(QStringLiteral("VELANDRIX_HID_TRACE"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!device.state_file.isEmpty())
        environment.insert(QStringLiteral("VELANDRIX_SIM_STATE"), device.state_file);
    if (!device.trace_file.isEmpty())
        environment.insert(QStringLiteral("VELANDRIX_HID_TRACE"), device.trace_file);
    if (device.diagnostics)
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
    const QString sanitizer = QStringLiteral("ASAN_OPTIONS");
    // Options are added only when the variable is already there, appended after a colon. Builds
    // without the sanitizer get no ASAN_OPTIONS at all.
    if (device.timed_exit && environment.contains(sanitizer))
        environment.insert(sanitizer,
                           environment.value(sanitizer) + QStringLiteral(":detect_leaks=0:fast_unwind_on_malloc=1"));
    environment.insert(device.settings);
    return environment;
}

TerminalRun run_on_terminal(const QStringList &arguments, const Device &device, const QByteArray &prompt,
                            const QByteArray &typed)
{
    TerminalRun run;
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    // Without script the run comes back with possible false and nothing else filled.
    if (script.isEmpty())
        return run;
    run.possible = true;
    QStringList command{QStringLiteral("exec"), QStringLiteral(VELANDRIX_CLI)};
    command += arguments;
    // Each word is wrapped in single quotes, so arguments with spaces reach the command whole
    // through the shell that script runs with -c.
    for (QString &word : command)
        word = QLatin1Char('\'') + word + QLatin1Char('\'');
    QProcess terminal;
    terminal.setProcessEnvironment(environment_for(device));
    terminal.setProcessChannelMode(QProcess::MergedChannels);
    // exec: with a shell between, Ctrl-C would end the shell (dash does not
    // hand its last command the terminal by itself).
    terminal.start(script, {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-c"),
                            command.join(QLatin1Char(' ')), QStringLiteral("/dev/null")});
    // Reading stops at the prompt, or when nothing arrives within kPatienceMs. Either way the text
    // so far becomes shown_at_prompt and the typed bytes are written, so a prompt that never came
    // shows as its absence there.
    while (!run.shown.contains(prompt) && terminal.waitForReadyRead(kPatienceMs))
        run.shown += terminal.readAll();
    run.shown_at_prompt = run.shown;
    terminal.write(typed);
    // A killed process has a crash exit, so exit_code stays -1.
    if (!terminal.waitForFinished(kPatienceMs)) {
        terminal.kill();
        terminal.waitForFinished();
    }
    run.shown += terminal.readAll();
    run.exit_code = terminal.exitStatus() == QProcess::NormalExit ? terminal.exitCode() : -1;
    return run;
}

Run run_cli(const QStringList &arguments, const Device &device)
{
    // Nothing is watched while it runs; finish does all the reading, with the default patience.
    RunningCli running(arguments, device);
    return running.finish();
}

RunningCli::RunningCli(const QStringList &arguments, const Device &device)
{
    process.setProcessEnvironment(environment_for(device));
    if (!device.working_directory.isEmpty())
        process.setWorkingDirectory(device.working_directory);
    // The timer starts before the process, so elapsed_ms includes its start-up.
    since_start.start();
    process.start(device.cancellations_hang ? QStringLiteral(VELANDRIX_SLOW_CANCELLING_CLI)
                                            : QStringLiteral(VELANDRIX_CLI),
                  arguments);
    // The command sees end of input on standard input at once.
    process.closeWriteChannel();
}

RunningCli::~RunningCli()
{
    // A RunningCli dropped before it ends leaves no process behind.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

bool RunningCli::wait_for_progress(int count, int patience_ms)
{
    return wait_until([&] { return progress_seen >= count; }, patience_ms);
}

bool RunningCli::wait_for_errors(const QString &text, int patience_ms)
{
    return wait_until([&] { return run.errors.contains(text); }, patience_ms);
}

bool RunningCli::wait_for_line(const QString &text, int patience_ms)
{
    return wait_until([&] { return !run.lines.filter(text).isEmpty(); }, patience_ms);
}

bool RunningCli::wait_until(const std::function<bool()> &reached, int patience_ms)
{
    QElapsedTimer waiting;
    waiting.start();
    // Buffered output is taken before the first test, so a condition already met returns true even
    // after the process has ended. Waits poll in 50 ms steps, so the patience can be passed by up
    // to that much.
    take_output();
    while (!reached()) {
        if (process.state() == QProcess::NotRunning || waiting.hasExpired(patience_ms))
            return false;
        process.waitForReadyRead(50);
        take_output();
    }
    return true;
}

qint64 RunningCli::signal_and_time(int signal_number, int patience_ms)
{
    // Once it has ended, its id is 0, which would signal this whole process group.
    if (process.state() != QProcess::Running || process.processId() <= 0)
        return -1;
    QElapsedTimer going;
    going.start();
    ::kill(static_cast<pid_t>(process.processId()), signal_number);
    // The result is also -1 when the process outlives patience_ms. It is left running then, for
    // finish or the destructor to end.
    if (!process.waitForFinished(patience_ms))
        return -1;
    return going.elapsed();
}

Run RunningCli::finish(int patience_ms)
{
    QElapsedTimer ending;
    ending.start();
    // Polls in 100 ms steps, taking output at each one, so run.lines grows while waiting.
    while (process.state() != QProcess::NotRunning && !ending.hasExpired(patience_ms)) {
        process.waitForFinished(100);
        take_output();
    }
    // Elapsed time is read before any kill, so a run that hung reports about patience_ms.
    run.elapsed_ms = since_start.elapsed();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        run.problem = QStringLiteral("it did not end within %1 ms").arg(patience_ms);
    }
    take_output();
    // A last line with no newline is still kept as a line.
    if (!partial_line.isEmpty())
        run.lines << QString::fromUtf8(partial_line);
    // A killed run keeps exit_code -1 with its timeout problem. An abnormal exit on its own is
    // reported as a crash.
    if (run.problem.isEmpty() && process.exitStatus() == QProcess::NormalExit)
        run.exit_code = process.exitCode();
    else if (run.problem.isEmpty())
        run.problem = QStringLiteral("it crashed");
    return run;
}

void RunningCli::take_output()
{
    // partial_line keeps the bytes after the last newline between calls, so a line split across
    // reads is decoded only once whole. A line counts as progress when it starts with "{" and
    // parses to an object with a progress key, so {"progress":5,"of":32768} adds one to
    // progress_seen.
    partial_line += process.readAllStandardOutput();
    int end;
    while ((end = partial_line.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(partial_line.left(end));
        partial_line.remove(0, end + 1);
        run.lines << line;
        if (line.startsWith(QLatin1Char('{')) &&
            QJsonDocument::fromJson(line.toUtf8()).object().contains(QStringLiteral("progress")))
            ++progress_seen;
    }
    run.errors += QString::fromUtf8(process.readAllStandardError());
}

QList<QJsonObject> json_objects(const QStringList &lines, QString *problem)
{
    QList<QJsonObject> objects;
    for (const QString &line : lines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        // The first line that is not a JSON object, such as an empty line or plain text, ends the
        // parse with an empty list. The caller gets all the objects or none.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            *problem = QStringLiteral("not a JSON object: \"%1\"").arg(line);
            return {};
        }
        objects << document.object();
    }
    return objects;
}

QStringList json_logs(const QList<QJsonObject> &objects)
{
    QStringList logs;
    for (const QJsonObject &object : objects) {
        if (object.contains(QStringLiteral("log")))
            logs << object.value(QStringLiteral("log")).toString();
    }
    return logs;
}

} // namespace cli
