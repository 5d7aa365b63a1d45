// The update through the Windows build under Wine against the Linux build,
// both on the same instant faked hidraw Kest I: the cost of Wine's HID stack
// (and our link over it) beside hidapi's. From the erase to the restart, as
// each program's own traffic trace times it.

#include "bench/best_of.h"
#include "bench/update_span.h"
#include "tests/wine/wine_program.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kRuns = 3;
// Three minutes per program run before it counts as failed.
constexpr int kPatienceMs = 180000;

// Runs one update by one build on a freshly faked device in the bootloader. It returns the
// erase-to-restart span from that run's own trace, or -1 when the program does not exit in time,
// exits non-zero, or writes no countable report.
long long one_run(bool under_wine)
{
    umockdev_test::HidrawRig rig(umockdev_test::Leaving::Announced);
    rig.add_kest("bootloader");
    // The trace sits in a temporary directory that lasts until this function returns, which is
    // after update_span_ms has read it.
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("hid.trace"));
    const QStringList update = {QStringLiteral("update"), QStringLiteral("--yes")};
    QProcessEnvironment settings;
    std::unique_ptr<umockdev_test::ProgramRun> run;
    std::unique_ptr<wine_test::WineSession> wine;
    if (under_wine) {
        // The Windows build opens the trace itself, so under Wine it gets the path in Windows
        // form; the Linux build gets the path unchanged.
        settings.insert(QStringLiteral("VELANDRIX_HID_TRACE"), wine_test::windows_path(trace));
        wine = std::make_unique<wine_test::WineSession>(rig);
        run = wine->start(wine_test::windows_program(QStringLiteral("velandrix-cli.exe")), update, settings);
    } else {
        settings.insert(QStringLiteral("VELANDRIX_HID_TRACE"), trace);
        run = rig.start(QStringLiteral(VELANDRIX_CLI), settings, update);
    }
    if (!run->wait_for_exit(kPatienceMs) || run->exit_code() != 0) {
        run->explained(false);
        return -1;
    }
    return update_span_ms(trace);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString windows_cli = QStringLiteral(VELANDRIX_WINDOWS_BUILD "/velandrix-cli.exe");
    if (!QFileInfo::exists(windows_cli) || !QFileInfo::exists(QStringLiteral("/usr/lib/wine/wine64"))) {
        std::printf("wine: no figure: it needs the Windows build (make windows) and Wine (make test-windows installs it)\n");
        // Missing prerequisites give exit status 0, a skipped figure rather than a failure; a
        // failed prefix or update gives 1.
        return 0;
    }
    if (QProcess::execute(QStringLiteral(VELANDRIX_WINE_PREFIX_SCRIPT), {QStringLiteral(VELANDRIX_WINE_PREFIX)}) != 0) {
        std::printf("wine: no figure: the Wine prefix could not be made\n");
        return 1;
    }
    // Linux runs first, then Wine. best_of keeps each side's shortest of kRuns runs, and a single
    // failed run makes that side -1.
    const long long linux_ms = best_of(kRuns, [] { return one_run(false); });
    const long long wine_ms = best_of(kRuns, [] { return one_run(true); });
    if (linux_ms <= 0 || wine_ms <= 0) {
        std::printf("wine: no figure: an update failed\n");
        return 1;
    }
    // For example, 1200 ms under Wine against 1000 ms on Linux prints a ratio of 1.20.
    std::printf("wine: update %lld ms under Wine, %lld ms on Linux (same instant faked device, best of %d), ratio %.2f\n",
                wine_ms, linux_ms, kRuns, double(wine_ms) / double(linux_ms));
    return 0;
}
