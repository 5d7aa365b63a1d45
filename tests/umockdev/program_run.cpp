/*
 * Runs one program as a child QProcess whose environment is the test's own, minus the simulator
 * settings, plus fixed Qt settings and then the testbed's variables, which override anything set
 * earlier. Each line accessor first drains both pipes into byte buffers that only grow, so a line
 * list always covers everything written so far. Exit code and signal are read only once the
 * process no longer runs. When a check fails, explained prints both buffers and how the program
 * ended.
 */
#include "program_run.h"

#include <QtTest>

namespace umockdev_test {
namespace {

QStringList lines_of(const QByteArray &text)
{
    // A Windows program ends its lines with CR LF.
    return QString::fromUtf8(text).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
}

} // namespace

ProgramRun::ProgramRun(const QString &program, const QProcessEnvironment &devices, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Dropping these inherited settings keeps the child off the simulator bus, so its search goes
    // through hidapi to the faked nodes.
    environment.remove(QStringLiteral("VELANDRIX_SIMULATOR"));
    environment.remove(QStringLiteral("VELANDRIX_SIM_STATE"));
    // A stand-in firmware build refuses hidapi devices unless told they are
    // fakes; a test that plays a real device says otherwise in `devices`.
    environment.insert(QStringLiteral("VELANDRIX_STANDIN_ON_HIDAPI"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
    // A bare message pattern makes each diagnostic line exactly its text, so tests can compare
    // whole lines.
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{message}"));
    // Inserted last, so a test's own value replaces any default set above.
    for (const QString &name : devices.keys())
        environment.insert(name, devices.value(name));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
}

ProgramRun::~ProgramRun()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
    }
}

bool ProgramRun::wait_for_exit(int timeout_ms)
{
    return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, timeout_ms);
}

void ProgramRun::kill()
{
    process.kill();
    process.waitForFinished(-1);
}

void ProgramRun::take_output()
{
    // Reading empties QProcess's buffer, so each read is appended rather than replacing what came
    // before.
    debug_text += process.readAllStandardError();
    output_text += process.readAllStandardOutput();
}

QStringList ProgramRun::debug_lines()
{
    take_output();
    return lines_of(debug_text);
}

QStringList ProgramRun::output_lines()
{
    take_output();
    return lines_of(output_text);
}

int ProgramRun::exit_code() const
{
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

int ProgramRun::crash_signal() const
{
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::CrashExit)
        return 0;
    // Qt gives the signal's number as the exit code of a crash.
    return process.exitCode();
}

bool ProgramRun::explained(bool holds)
{
    if (!holds) {
        take_output();
        const QString end = process.state() != QProcess::NotRunning    ? QStringLiteral("still running")
                            : process.exitStatus() != QProcess::NormalExit ? QStringLiteral("crashed (signal %1)").arg(crash_signal())
                                                                          : QStringLiteral("exit code %1").arg(process.exitCode());
        qWarning().noquote() << "--- standard output:\n" + QString::fromUtf8(output_text)
                                    + "\n--- standard error:\n" + QString::fromUtf8(debug_text) + "\n--- " + end;
    }
    return holds;
}

bool has_in_order(const QStringList &lines, const QStringList &wanted)
{
    int next = 0;
    for (const QString &line : lines) {
        // Greedy subsequence match: for lines [a, x, b] and wanted [a, b], next goes 0, 1, 1, 2
        // and the result holds; an empty wanted always holds.
        if (next < wanted.size() && line == wanted[next])
            ++next;
    }
    return next == wanted.size();
}

} // namespace umockdev_test
