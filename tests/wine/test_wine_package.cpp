// The Windows installer (make package-windows) under Wine: installed
// silently, its command line finds the faked Kest I from where it was
// installed, its Add/Remove entry is what Windows shows and tools read, a
// second install and an upgrade over an older version each leave one entry
// and none of the old files, and its uninstaller takes away what it put there;
// neither runs while one of our programs does.

#include "wine_program.h"

#include "tests/umockdev/hidraw_checks.h"

#include "tests/cli/cli_expectations.h"
#include "tests/e2e/expected_update.h"
#include "tests/e2e/traffic_checks.h"

#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QtTest>

using umockdev_test::HidrawRig;
using umockdev_test::Leaving;
using umockdev_test::ProgramRun;
using wine_test::WineSession;

namespace {

constexpr int patience_ms = 120000;

const QString install_dir = QStringLiteral(VELANDRIX_WINE_PREFIX "/drive_c/Program Files/Velandrix updater");
const QString uninstaller = install_dir + QStringLiteral("/Uninstall.exe");
const QString uninstall_keys = QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString older_only_file = install_dir + QStringLiteral("/only-in-0.9.txt");

// A demonstration build (the stand-in image) says so in its name and title.
const QString package_name = QStringLiteral(VELANDRIX_WINDOWS_PACKAGE);
const bool demonstration = package_name.contains(QStringLiteral("-demonstration-"));
const QString title = demonstration ? QStringLiteral("Velandrix updater (demonstration build)")
                                    : QStringLiteral("Velandrix updater");
// In a Start-menu folder of the installer's title.
const QString start_menu_entry = QStringLiteral(VELANDRIX_WINE_PREFIX "/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/") +
                                 title + QStringLiteral("/Velandrix updater.lnk");
// The user's guide beside the programs, and its entry in the same folder.
const QString installed_guide = install_dir + QStringLiteral("/guide-utilisateur.html");
const QString guide_menu_entry = QFileInfo(start_menu_entry).path() + QStringLiteral("/Guide de l'utilisateur.lnk");

using Entry = QMap<QString, QString>;

// The Add/Remove entries of the Velandrix updater, by key, as Wine's reg
// prints them: the key's line, then one line per value (name, type, data).
QMap<QString, Entry> velandrix_entries(WineSession &wine)
{
    const std::unique_ptr<ProgramRun> query =
        wine.start(QStringLiteral("reg"), {QStringLiteral("query"), uninstall_keys, QStringLiteral("/s")});
    QMap<QString, Entry> entries;
    if (!query->explained(query->wait_for_exit(patience_ms) && query->exit_code() == 0))
        return entries;
    const QRegularExpression value(QStringLiteral("^    (\\S.*?)    (REG_\\w+)    (.*)$"));
    QString key;
    Entry entry;
    const auto keep = [&] {
        if (entry.value(QStringLiteral("DisplayName")).startsWith(QStringLiteral("Velandrix")))
            entries.insert(key, entry);
    };
    for (const QString &line : query->output_lines()) {
        if (line.startsWith(QStringLiteral("HKEY_"))) {
            keep();
            key = line;
            entry.clear();
            continue;
        }
        const QRegularExpressionMatch match = value.match(line);
        if (match.hasMatch())
            entry.insert(match.captured(1), match.captured(3));
    }
    keep();
    return entries;
}

bool ran(ProgramRun &run)
{
    return run.explained(run.wait_for_exit(patience_ms) && run.exit_code() == 0);
}

// The uninstaller goes on from a copy of itself once the first one has returned.
bool uninstalled(WineSession &wine)
{
    if (!ran(*wine.start(wine_test::windows_path(uninstaller), {QStringLiteral("/S")})))
        return false;
    return QTest::qWaitFor([] {
        return !QFileInfo::exists(install_dir) && !QFileInfo::exists(start_menu_entry) &&
               !QFileInfo::exists(guide_menu_entry);
    },
                           patience_ms);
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

private:
    // What the installed version must hold, and its one entry.
    void check_installed(WineSession &wine, const QString &version, const QString &display_name)
    {
        for (const char *file : {"velandrix-updater.exe", "velandrix-cli.exe", "Qt5Core.dll", "Qt5Gui.dll",
                                 "Qt5Widgets.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
                                 "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll", "translations/qtbase_fr.qm",
                                 "velandrix-updater.ico", "Uninstall.exe"})
            QVERIFY2(QFileInfo::exists(install_dir + QLatin1Char('/') + QLatin1String(file)), file);
        QVERIFY(QFileInfo::exists(start_menu_entry));
        QVERIFY(QFileInfo::exists(guide_menu_entry));
        QFile guide(installed_guide), source(QStringLiteral(VELANDRIX_SOURCE_DIR "/docs/guide-utilisateur.html"));
        QVERIFY2(guide.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly), qPrintable(installed_guide));
        QVERIFY2(guide.readAll() == source.readAll(), "the installed guide is not docs/guide-utilisateur.html");

        const QMap<QString, Entry> entries = velandrix_entries(wine);
        QCOMPARE(entries.size(), 1);
        const Entry entry = entries.first();
        QCOMPARE(entry.value(QStringLiteral("DisplayName")), display_name);
        QCOMPARE(entry.value(QStringLiteral("DisplayVersion")), version);
        QCOMPARE(entry.value(QStringLiteral("Publisher")), QStringLiteral("Velandrix"));
        QCOMPARE(entry.value(QStringLiteral("DisplayIcon")),
                 QStringLiteral("C:\\Program Files\\Velandrix updater\\velandrix-updater.exe"));
        QCOMPARE(entry.value(QStringLiteral("UninstallString")),
                 QStringLiteral("\"C:\\Program Files\\Velandrix updater\\Uninstall.exe\""));
        QCOMPARE(entry.value(QStringLiteral("QuietUninstallString")),
                 QStringLiteral("\"C:\\Program Files\\Velandrix updater\\Uninstall.exe\" /S"));
        // In KiB: at least the programs and Qt's libraries, well under a gigabyte.
        bool number = false;
        const uint size_kib = entry.value(QStringLiteral("EstimatedSize")).toUInt(&number, 16);
        QVERIFY2(number && size_kib > 10000 && size_kib < 1000000,
                 qPrintable(entry.value(QStringLiteral("EstimatedSize"))));
    }

    // Left from an earlier run: taken away as a user would.
    void start_uninstalled(WineSession &wine)
    {
        if (QFileInfo::exists(uninstaller))
            QVERIFY(uninstalled(wine));
        QVERIFY(velandrix_entries(wine).isEmpty());
    }

private slots:
    void installs_runs_and_uninstalls()
    {
        const QString installer = wine_test::windows_program(package_name + QStringLiteral(".exe"));
        HidrawRig rig(Leaving::Announced);
        rig.add_kest("bootloader");
        WineSession wine(rig);
        start_uninstalled(wine);

        QVERIFY(ran(*wine.start(installer, {QStringLiteral("/S")})));
        check_installed(wine, QStringLiteral(VELANDRIX_VERSION), title);

        // The installed programs run from their folder, with nothing of the build's.
        const std::unique_ptr<ProgramRun> info =
            wine.start(wine_test::windows_path(install_dir + QStringLiteral("/velandrix-cli.exe")),
                       {QStringLiteral("info")});
        QVERIFY(ran(*info));
        QVERIFY(info->explained(info->output_lines().contains(cli::detected("1.3"))));

        QVERIFY(uninstalled(wine));
        QVERIFY(velandrix_entries(wine).isEmpty());
    }

    void installing_twice_leaves_one_entry()
    {
        const QString installer = wine_test::windows_program(package_name + QStringLiteral(".exe"));
        HidrawRig rig(Leaving::Announced);
        WineSession wine(rig);
        start_uninstalled(wine);

        QVERIFY(ran(*wine.start(installer, {QStringLiteral("/S")})));
        QVERIFY(ran(*wine.start(installer, {QStringLiteral("/S")})));
        check_installed(wine, QStringLiteral(VELANDRIX_VERSION), title);
        QVERIFY(uninstalled(wine));
    }

    // The older version is uninstalled first, by its own uninstaller: the
    // file that only it had goes with it.
    void an_install_over_an_older_version_upgrades_it_in_place()
    {
        const QString installer = wine_test::windows_program(package_name + QStringLiteral(".exe"));
        HidrawRig rig(Leaving::Announced);
        WineSession wine(rig);
        start_uninstalled(wine);

        QVERIFY(ran(*wine.start(QStringLiteral(VELANDRIX_OLDER_PACKAGE), {QStringLiteral("/S")})));
        check_installed(wine, QStringLiteral("0.9"), title);
        QVERIFY(QFileInfo::exists(older_only_file));

        QVERIFY(ran(*wine.start(installer, {QStringLiteral("/S")})));
        check_installed(wine, QStringLiteral(VELANDRIX_VERSION), title);
        QVERIFY(!QFileInfo::exists(older_only_file));
        QVERIFY(uninstalled(wine));
    }

    // Started while velandrix-cli.exe updates, the installer refuses and
    // ends the program in nothing: the update completes, then the install
    // succeeds. The uninstaller refuses alike while a program runs.
    void refused_while_one_of_our_programs_runs()
    {
        const QString installer = wine_test::windows_program(package_name + QStringLiteral(".exe"));
        HidrawRig rig(Leaving::Announced);
        // A long restart after the writes keeps the update running well past the installer's check.
        rig.add_kest("bootloader,restart=8000");
        WineSession wine(rig);
        start_uninstalled(wine);

        const std::unique_ptr<ProgramRun> update =
            wine.start(wine_test::windows_program(QStringLiteral("velandrix-cli.exe")),
                       {QStringLiteral("update"), QStringLiteral("--yes")});
        QVERIFY(update->explained(QTest::qWaitFor(
            [&] { return umockdev_test::frames_received(*rig.kest, 0x05) > 0; }, patience_ms)));
        const std::unique_ptr<ProgramRun> refused = wine.start(installer, {QStringLiteral("/S")});
        QVERIFY(refused->explained(refused->wait_for_exit(patience_ms)));
        QCOMPARE(refused->exit_code(), 2);
        QVERIFY(update->explained(update->exit_code() == -1));   // still at it
        QVERIFY(!QFileInfo::exists(install_dir));

        QVERIFY(wine_test::ended_with(rig, *update, 0, patience_ms));
        umockdev_test::check_updated(*rig.kest);
        QVERIFY(e2e::without_queries(rig.kest->received_reports()) ==
                umockdev_test::over_hidraw(e2e::expected_update_reports()));
        QVERIFY(ran(*wine.start(installer, {QStringLiteral("/S")})));
        check_installed(wine, QStringLiteral(VELANDRIX_VERSION), title);

        // A command that waits for a unit at a path that never comes: a program that runs.
        const std::unique_ptr<ProgramRun> waiting =
            wine.start(wine_test::windows_path(install_dir + QStringLiteral("/velandrix-cli.exe")),
                       {QStringLiteral("info"), QStringLiteral("--wait"), QStringLiteral("600"),
                        QStringLiteral("--path"), QStringLiteral("\\\\?\\hid#nothing")});
        QVERIFY(QTest::qWaitFor([&] { return !waiting->debug_lines().filter(QStringLiteral("device")).isEmpty(); },
                                patience_ms));
        const std::unique_ptr<ProgramRun> kept = wine.start(wine_test::windows_path(uninstaller), uninstall_in_place());
        QVERIFY(kept->explained(kept->wait_for_exit(patience_ms)));
        QCOMPARE(kept->exit_code(), 2);
        QVERIFY(QFileInfo::exists(install_dir + QStringLiteral("/velandrix-cli.exe")));
        QVERIFY(waiting->explained(waiting->exit_code() == -1));

        waiting->kill();
        QVERIFY(uninstalled(wine));
    }
};

QTEST_GUILESS_MAIN(WinePackageTest)
#include "test_wine_package.moc"
