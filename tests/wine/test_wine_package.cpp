// The Windows installer (make package-windows) under Wine: installed
// silently, its command line finds the faked Kest I from where it was
// installed, and its uninstaller takes away what it put there.

#include "wine_program.h"

#include "tests/cli/cli_expectations.h"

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

} // namespace

class WinePackageTest : public QObject {
    Q_OBJECT

private slots:
    void installs_runs_and_uninstalls()
    {
        const QString installer = wine_test::windows_program(QStringLiteral("velandrix-updater-1.0-win64.exe"));
        HidrawRig rig(Leaving::Announced);
        rig.add_kest("bootloader");
        WineSession wine(rig);
        // Left from an earlier run: taken away as a user would.
        if (QFileInfo::exists(install_dir + QStringLiteral("/Uninstall.exe"))) {
            wine.start(wine_test::windows_path(install_dir + QStringLiteral("/Uninstall.exe")), {QStringLiteral("/S")})
                ->wait_for_exit(patience_ms);
            QVERIFY(QTest::qWaitFor([] { return !QFileInfo::exists(install_dir); }, patience_ms));
        }

        const std::unique_ptr<ProgramRun> install = wine.start(installer, {QStringLiteral("/S")});
        QVERIFY(install->explained(install->wait_for_exit(patience_ms)));
        QCOMPARE(install->exit_code(), 0);
        for (const char *file : {"velandrix-updater.exe", "velandrix-cli.exe", "Qt5Core.dll", "Qt5Gui.dll",
                                 "Qt5Widgets.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
                                 "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll", "translations/qtbase_fr.qm",
                                 "velandrix-updater.ico", "Uninstall.exe"})
            QVERIFY2(QFileInfo::exists(install_dir + QLatin1Char('/') + QLatin1String(file)), file);
        QVERIFY(QFileInfo::exists(start_menu_entry));

        // The installed programs run from their folder, with nothing of the build's.
        const std::unique_ptr<ProgramRun> info =
            wine.start(wine_test::windows_path(install_dir + QStringLiteral("/velandrix-cli.exe")),
                       {QStringLiteral("info")});
        QVERIFY(info->explained(info->wait_for_exit(patience_ms) && info->exit_code() == 0));
        QVERIFY(info->explained(info->output_lines().contains(cli::detected("1.3"))));

        const std::unique_ptr<ProgramRun> uninstall =
            wine.start(wine_test::windows_path(install_dir + QStringLiteral("/Uninstall.exe")), {QStringLiteral("/S")});
        QVERIFY(uninstall->explained(uninstall->wait_for_exit(patience_ms)));
        // The uninstaller goes on from a copy of itself once the first one has returned.
        QVERIFY(QTest::qWaitFor(
            [] { return !QFileInfo::exists(install_dir) && !QFileInfo::exists(start_menu_entry); }, patience_ms));
    }
};

QTEST_GUILESS_MAIN(WinePackageTest)
#include "test_wine_package.moc"
