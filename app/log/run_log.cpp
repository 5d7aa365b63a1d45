/*
 * Keeps one process-wide log behind a mutex. start() installs a Qt message handler, trims the
 * folder, opens the file, writes the head unstamped, then opens a traffic trace beside it. Every
 * message and line() passes through RepeatedLines, is stamped with the time and is written by
 * write_raw, which stops at LOG_BYTES after one notice. finish() acts once: it writes the pending
 * repeat count, the trace's name or deletes an unused trace, and the outcome, all past the cap,
 * then closes the file. Later lines are dropped.
 */
#include "app/log/run_log.h"

#include "app/log/log_folder.h"
#include "app/log/repeated_lines.h"
#include "app/log/run_head.h"
#include "link/run_trace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cstdio>
#include <memory>
#include <mutex>

namespace {

// The process's one log. It is never destroyed: device threads may still
// report while the process leaves.
struct State {
    std::mutex mutex;
    QFile file;
    qint64 written = 0;
    bool full = false;
    bool finished = false;
    RepeatedLines repeats;
    RunLog::Screen screen;
    QtMessageHandler screen_handler = nullptr;
    std::unique_ptr<RunTrace> trace;
    QString trace_path;
    QString log_path;   // empty: no log
};

State &state()
{
    static State *const the_state = new State;
    return *the_state;
}

QByteArray stamped(const QString &text)
{
    return (QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + text + QLatin1Char('\n')).toUtf8();
}

// With the state's lock held.
void write_raw(State &s, const QByteArray &bytes, bool past_the_cap = false)
{
    if (!s.file.isOpen())
        return;
    // The notice that the log is full is written once, beyond the cap. Writes with past_the_cap
    // set, which come only from finish(), still go through when full.
    if (!past_the_cap && s.written + bytes.size() > RunLog::LOG_BYTES) {
        if (!s.full) {
            s.full = true;
            s.file.write(stamped(QStringLiteral("(the log is full: the lines that follow are left out)")));
            s.file.flush();
        }
        return;
    }
    s.written += bytes.size();
    s.file.write(bytes);
    // Line by line, so that the log survives a crash.
    s.file.flush();
}

void record(const QString &text)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // After finish() the file is closed, so lines from threads still running are discarded.
    if (s.finished)
        return;
    for (const QString &line : s.repeats.take(text))
        write_raw(s, stamped(line));
}

const char *kind_of(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "message";
}

void take_message(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    record(QStringLiteral("[%1] %2").arg(QLatin1String(kind_of(type)), message));
    const RunLog::Screen &screen = state().screen;
    // The log receives every message. On screen, debug and info show only when screen.debug is
    // set, warnings when screen.warnings is set, and critical and fatal always.
    const bool shown = type == QtDebugMsg || type == QtInfoMsg ? screen.debug
                       : type == QtWarningMsg                  ? screen.warnings
                                                               : true;
    if (shown)
        state().screen_handler(type, context, message);
}

} // namespace

void RunLog::start(const QString &program, const Screen &screen)
{
    State &s = state();
    s.screen = screen;
    // Every debug line reaches the log; the screen shows what it showed before.
    QLoggingCategory::defaultCategory()->setEnabled(QtDebugMsg, true);
    // Installed before the file opens. Messages that come earlier pass through record, but
    // write_raw writes nothing while the file is closed.
    s.screen_handler = qInstallMessageHandler(take_message);

    const QString folder = log_folder();
    const QString name = run_file_name(program);
    if (QDir().mkpath(folder)) {
        // Room is left for this run: one run fewer than KEPT_RUNS, and the byte budget less this
        // run's log and trace caps. The folder stays within both limits once this run's files fill
        // up.
        prune_log_folder(folder, KEPT_RUNS - 1, FOLDER_BYTES - LOG_BYTES - TRACE_BYTES);
        s.file.setFileName(folder + QLatin1Char('/') + name + QStringLiteral(".log"));
        s.file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (!s.file.isOpen()) {
        // An empty file name means mkpath failed and opening the file was never tried.
        const QString why = s.file.fileName().isEmpty() ? QStringLiteral("cannot create the folder") : s.file.errorString();
        std::fprintf(stderr, "%s: cannot write the log in %s (%s); running without a log\n", qUtf8Printable(program),
                     qUtf8Printable(QDir::toNativeSeparators(folder)), qUtf8Printable(why));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.log_path = s.file.fileName();
        for (const QString &line : run_head(program))
            write_raw(s, (line + QLatin1Char('\n')).toUtf8());
        QStringList arguments = QCoreApplication::arguments();
        // The program's own path is dropped, so only the user's arguments are logged.
        arguments.removeFirst();
        write_raw(s, QStringLiteral("started %1, arguments: %2\n\n")
                         .arg(QDateTime::currentDateTime().toString(Qt::ISODate), arguments.join(QLatin1Char(' ')))
                         .toUtf8());
    }
    s.trace_path = folder + QLatin1Char('/') + name + QStringLiteral(".trace");
    s.trace = std::make_unique<RunTrace>(s.trace_path, TRACE_BYTES);
    // The trace is installed only if it opened.
    if (s.trace->active())
        install_run_trace(s.trace.get());
}

void RunLog::line(const QString &text)
{
    record(text);
}

void RunLog::finish(const QString &outcome)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.finished)
        return;
    s.finished = true;
    for (const QString &line : s.repeats.flush())
        write_raw(s, stamped(line), true);
    if (s.trace && s.trace->active()) {
        s.trace->close();
        // A run that never drove a device leaves no trace file behind.
        if (!s.trace->device_was_driven()) {
            QFile::remove(s.trace_path);
        } else {
            write_raw(s, stamped(QStringLiteral("traffic: %1%2").arg(
                             QFileInfo(s.trace_path).fileName(),
                             s.trace->truncated() ? QStringLiteral(" (cut short at its size cap)") : QString())),
                      true);
        }
    }
    // Written past the cap, so even a full log ends with its outcome.
    write_raw(s, stamped(QStringLiteral("outcome: ") + outcome), true);
    s.file.close();
}

QString RunLog::file()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.log_path;
}
