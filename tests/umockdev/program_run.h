#pragma once

// One of the project's programs started as a child that sees the testbed's
// devices instead of the real ones and talks to them through the real
// libhidapi-hidraw: no simulator on its bus. What it writes is kept line by
// line; every wait spins the test's event loop, which serves the devices.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace umockdev_test {

class ProgramRun {
public:
    ProgramRun(const QString &program, const QProcessEnvironment &devices, const QStringList &arguments = {});
    ~ProgramRun();   // ends the program if it still runs
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    // False when the program did not end by itself.
    bool wait_for_exit(int timeout_ms);
    // SIGKILL, as a crash or the task manager ends it: nothing of the
    // program runs any more; returns once it is gone.
    void kill();

    QStringList debug_lines();   // its diagnostic lines (standard error)
    QStringList output_lines();  // its standard output (the tour's log pane lines)
    int exit_code() const;       // -1 while it runs, or after a crash
    int crash_signal() const;    // the signal that ended it; 0 while it runs or after an exit
    // Returns `holds`; when it is false, first prints everything the program
    // wrote (a failure message would be cut short).
    bool explained(bool holds);

private:
    void take_output();

    QProcess process;
    QByteArray debug_text;
    QByteArray output_text;
};

// The lines that equal `wanted`, in that order, maybe with others between.
bool has_in_order(const QStringList &lines, const QStringList &wanted);

} // namespace umockdev_test
