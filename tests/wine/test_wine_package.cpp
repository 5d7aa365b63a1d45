// The Windows installer (make package-windows) under Wine: installed
// silently, its command line finds the faked Kest I from where it was
// installed, and its uninstaller takes away what it put there; neither runs
// while one of our programs does.

#include "wine_program.h"

#include "tests/umockdev/hidraw_checks.h"

#include "tests/cli/cli_expectations.h"
#include "tests/e2e/expected_update.h"
#include "tests/e2e/traffic_checks.h"

#include <QFileInfo>
#include <QtTest>

using umockdev_test::HidrawRig;
using umockdev_test::Leaving;
using umockdev_test::ProgramRun;
using wine_test::WineSession;

namespace {

constexpr int patience_ms = 120000;

const QString install_dir = QStringLiteral(VELANDRIX_WINE_PREFIX "/drive_c/Program Files/Velandrix updater");
const QString start_menu_entry =
    QStringLiteral(VELANDRIX_WINE_PREFIX "/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/"
                                         "Velandrix updater/Velandrix updater.lnk");

QString installer()
{
    return wine_test::windows_program(QStringLiteral("velandrix-updater-1.0-win64.exe"));
}

QString installed(const char *file)
{
    return wine_test::windows_path(install_dir + QLatin1Char('/') + QLatin1String(file));
}

// Taken away as a user would, when an earlier run left it.
void uninstall_leftover(WineSession &wine)
{
    if (!QFileInfo::exists(install_dir + QStringLiteral("/Uninstall.exe")))
        return;
    wine.start(installed("Uninstall.exe"), {QStringLiteral("/S")})->wait_for_exit(patience_ms);
    QVERIFY(QTest::qWaitFor([] { return !QFileInfo::exists(install_dir); }, patience_ms));
}

// The uninstaller where it is, without its copy of itself, so that its own
// exit code comes back. NSIS reads the folder after _?= to the end of the
// command line, and Wine would quote an argument with spaces: one word each.
QStringList uninstall_in_place()
{
    return QStringList{QStringLiteral("/S")} +
           (QStringLiteral("_?=") + wine_test::windows_path(install_dir)).split(QLatin1Char(' '));
}

} // namespace

class WinePackageTest : public QObject {
    Q_OBJECT

private slots:
    void installs_runs_and_uninstalls()
    {
        HidrawRig rig(Leaving::Announced);
        rig.add_kest("bootloader");
        WineSession wine(rig);
        uninstall_leftover(wine);
        if (QTest::currentTestFailed())
            return;

        const std::unique_ptr<ProgramRun> install = wine.start(installer(), {QStringLiteral("/S")});
        QVERIFY(install->explained(install->wait_for_exit(patience_ms)));
        QCOMPARE(install->exit_code(), 0);
        for (const char *file : {"velandrix-updater.exe", "velandrix-cli.exe", "Qt5Core.dll", "Qt5Gui.dll",
                                 "Qt5Widgets.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
                                 "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll", "translations/qtbase_fr.qm",
                                 "velandrix-updater.ico", "Uninstall.exe"})
            QVERIFY2(QFileInfo::exists(install_dir + QLatin1Char('/') + QLatin1String(file)), file);
        QVERIFY(QFileInfo::exists(start_menu_entry));

        // The installed programs run from their folder, with nothing of the build's.
        const std::unique_ptr<ProgramRun> info = wine.start(installed("velandrix-cli.exe"), {QStringLiteral("info")});
        QVERIFY(info->explained(info->wait_for_exit(patience_ms) && info->exit_code() == 0));
        QVERIFY(info->explained(info->output_lines().contains(cli::detected("1.3"))));

        const std::unique_ptr<ProgramRun> uninstall = wine.start(installed("Uninstall.exe"), {QStringLiteral("/S")});
        QVERIFY(uninstall->explained(uninstall->wait_for_exit(patience_ms)));
        // The uninstaller goes on from a copy of itself once the first one has returned.
        QVERIFY(QTest::qWaitFor(
            [] { return !QFileInfo::exists(install_dir) && !QFileInfo::exists(start_menu_entry); }, patience_ms));
    }

    // Started while velandrix-cli.exe updates, the installer refuses and
    // ends the program in nothing: the update completes, then the install
    // succeeds. The uninstaller refuses alike while a program runs.
    void refused_while_one_of_our_programs_runs()
    {
        HidrawRig rig(Leaving::Announced);
        // A long restart after the writes keeps the update running well past the installer's check.
        rig.add_kest("bootloader,restart=8000");
        WineSession wine(rig);
        uninstall_leftover(wine);
        if (QTest::currentTestFailed())
            return;

        const std::unique_ptr<ProgramRun> update =
            wine.start(wine_test::windows_program(QStringLiteral("velandrix-cli.exe")),
                       {QStringLiteral("update"), QStringLiteral("--yes")});
        QVERIFY(update->explained(QTest::qWaitFor(
            [&] { return umockdev_test::frames_received(*rig.kest, 0x05) > 0; }, patience_ms)));
        const std::unique_ptr<ProgramRun> refused = wine.start(installer(), {QStringLiteral("/S")});
        QVERIFY(refused->explained(refused->wait_for_exit(patience_ms)));
        QCOMPARE(refused->exit_code(), 2);
        QVERIFY(update->explained(update->exit_code() == -1));   // still at it
        QVERIFY(!QFileInfo::exists(install_dir));

        QVERIFY(update->explained(update->wait_for_exit(patience_ms) && update->exit_code() == 0));
        umockdev_test::check_updated(*rig.kest);
        QVERIFY(e2e::without_queries(rig.kest->received_reports()) ==
                umockdev_test::over_hidraw(e2e::expected_update_reports()));
        const std::unique_ptr<ProgramRun> install = wine.start(installer(), {QStringLiteral("/S")});
        QVERIFY(install->explained(install->wait_for_exit(patience_ms)));
        QCOMPARE(install->exit_code(), 0);
        QVERIFY(QFileInfo::exists(install_dir + QStringLiteral("/velandrix-cli.exe")));

        // A command that waits for a unit at a path that never comes: a program that runs.
        const std::unique_ptr<ProgramRun> waiting =
            wine.start(installed("velandrix-cli.exe"), {QStringLiteral("info"), QStringLiteral("--wait"),
                                                        QStringLiteral("600"), QStringLiteral("--path"),
                                                        QStringLiteral("\\\\?\\hid#nothing")});
        QVERIFY(QTest::qWaitFor([&] { return !waiting->debug_lines().filter(QStringLiteral("device")).isEmpty(); },
                                patience_ms));
        const std::unique_ptr<ProgramRun> kept = wine.start(installed("Uninstall.exe"), uninstall_in_place());
        QVERIFY(kept->explained(kept->wait_for_exit(patience_ms)));
        QCOMPARE(kept->exit_code(), 2);
        QVERIFY(QFileInfo::exists(install_dir + QStringLiteral("/velandrix-cli.exe")));
        QVERIFY(waiting->explained(waiting->exit_code() == -1));

        waiting->kill();
        uninstall_leftover(wine);
    }
};

QTEST_GUILESS_MAIN(WinePackageTest)
#include "test_wine_package.moc"
