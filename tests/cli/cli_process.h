#pragma once

// velandrix-cli run as a child process, as a user or a script runs it, against
// a simulated device: its exit code, its standard output line by line, its
// standard error, and how long it took.

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace cli {

constexpr int kPatienceMs = 60000;

// Every run gets VELANDRIX_SIMULATOR, set but empty for a bus with nothing on
// it, so that no test ever reaches a real device.
struct Device {
    Device(const QString &simulator, const QString &state_file = QString(), const QString &trace_file = QString())
        : simulator(simulator), state_file(state_file), trace_file(trace_file)
    {
    }

    QString simulator;
    QString state_file;
    QString trace_file;          // VELANDRIX_HID_TRACE, when not empty
    bool diagnostics = false;    // the worker's debug lines on standard error
    // Its exit is timed: in a sanitizer build, the leak scan at exit and the
    // full stacks kept for its reports (the sanitizer's time, not the
    // program's) are left to the untimed runs.
    bool timed_exit = false;
    // Run as the command whose cancelled transfers complete an hour late.
    bool cancellations_hang = false;
    // Set last, over the rest (VELANDRIX_LOG_DIR, say).
    QProcessEnvironment settings;
    QString working_directory;   // empty: the test's own
};

QProcessEnvironment environment_for(const Device &device);

struct Run {
    int exit_code = -1;   // -1: it crashed, was killed or did not end
    QStringList lines;    // standard output
    QString errors;       // standard error
    qint64 elapsed_ms = 0;
    QString problem;      // set when it did not end by itself
};

Run run_cli(const QStringList &arguments, const Device &device);

// A run watched while it goes.
class RunningCli
{
public:
    RunningCli(const QStringList &arguments, const Device &device);
    ~RunningCli();

    // Until `count` progress objects have come on standard output (--json).
    // False when it ended or the patience ran out first.
    bool wait_for_progress(int count, int patience_ms);
    // Until standard error holds `text`.
    bool wait_for_errors(const QString &text, int patience_ms);
    // Until a line of standard output holds `text`.
    bool wait_for_line(const QString &text, int patience_ms);
    // Sends the signal and returns how long it took, from the signal on, for
    // the process to be gone; -1 when it had ended before, or was still there
    // after patience_ms.
    qint64 signal_and_time(int signal_number, int patience_ms);
    // Waits for the end and gives what it wrote.
    Run finish(int patience_ms = kPatienceMs);

private:
    bool wait_until(const std::function<bool()> &reached, int patience_ms);
    void take_output();

    QProcess process;
    QElapsedTimer since_start;
    QByteArray partial_line;
    Run run;
    int progress_seen = 0;
};

// The command on a pseudo-terminal of its own, as a user runs it: `typed`
// goes in once the terminal shows `prompt`. What the terminal showed (line
// ends as the terminal writes them, "\r\n"), and the exit code.
struct TerminalRun {
    bool possible = false;   // false: no script(1) to give the command a terminal
    QByteArray shown;
    QByteArray shown_at_prompt;   // what the terminal showed when the prompt came
    int exit_code = -1;
};
TerminalRun run_on_terminal(const QStringList &arguments, const Device &device, const QByteArray &prompt,
                            const QByteArray &typed);

// Each line parsed as one JSON object; *problem names the first that is not.
QList<QJsonObject> json_objects(const QStringList &lines, QString *problem);
// The "log" texts of the objects, in order.
QStringList json_logs(const QList<QJsonObject> &objects);

} // namespace cli
