#pragma once

// The Windows build's programs (make windows) run under Wine, in the tests'
// own prefix, against the testbed's hidraw nodes: Wine's HID bus finds them
// through udev, and the program reaches them through SetupAPI, HID and
// overlapped file I/O, with none of our own platform layer in the road.
// The test itself runs under umockdev's preload (umockdev-wrapper), so that
// Wine hears of nodes that come and go.

#include "tests/umockdev/hidraw_rig.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace wine_test {

// A program of the Windows build folder; fails the test when it is missing.
QString windows_program(const QString &name);
// The run logs that the Windows programs left in the prefix's
// %LOCALAPPDATA%\Velandrix\logs, by name (the order of the runs).
QStringList windows_run_logs(const QString &suffix, const QString &prefix = QStringLiteral(VELANDRIX_WINE_PREFIX));

// One Wine session: its programs share one wineserver, which starts under
// the testbed's environment and is ended with the session.
class WineSession {
public:
    // In the tests' prefix, or in another one (whose server is apart).
    explicit WineSession(umockdev_test::HidrawRig &rig, const QString &prefix = QStringLiteral(VELANDRIX_WINE_PREFIX));
    ~WineSession();
    WineSession(const WineSession &) = delete;
    WineSession &operator=(const WineSession &) = delete;

    // `settings` adds to or overrides the environment.
    std::unique_ptr<umockdev_test::ProgramRun> start(const QString &program, const QStringList &arguments,
                                                     const QProcessEnvironment &settings = {});
    // The environment a Windows program gets, without the devices.
    QProcessEnvironment environment() const;

private:
    umockdev_test::HidrawRig &rig;
    const QString prefix;
};

// Windows paths of this machine's files, as Wine maps them (drive Z:).
QString windows_path(const QString &unix_path);

// An update under Wine on a loaded machine now and then lost a verify
// answer (docs/windows.md). True when `run` failed that way with the loss
// inside Wine: a read of the update timed out, yet the faked node had handed
// Wine the device's answer to that request, and every other. Then it says so in
// the test's output with the words rerun-after-wine-loss.sh looks for, which
// runs the test function once more.
bool wine_lost_an_answer(umockdev_test::ProgramRun &run, const umockdev_test::HidrawRig &rig);
// The run ended by itself with `exit_code` within the patience; otherwise
// whether Wine lost an answer is said, and what the program wrote is shown.
bool ended_with(const umockdev_test::HidrawRig &rig, umockdev_test::ProgramRun &run, int exit_code, int patience_ms);

} // namespace wine_test
