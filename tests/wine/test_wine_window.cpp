// velandrix-updater.exe and the demo tour built for Windows, under Wine on a
// virtual display: the window and its instructions, the whole road played
// inside the program and held against the Linux program's on the same
// faked device, and the window closed in the middle of an update.

#include "wine_program.h"

#include "tests/umockdev/hidraw_checks.h"

#include "tests/cli/cli_expectations.h"
#include "tests/e2e/traffic_checks.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>

#include <csignal>

using umockdev_test::has_in_order;
using umockdev_test::HidrawRig;
using umockdev_test::Leaving;
using umockdev_test::ProgramRun;
using wine_test::WineSession;

namespace {

constexpr int patience_ms = 180000;
const QString window_title = QStringLiteral("Velandrix updater V1.0");

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// The instructions the window shows before any device answers.
const QStringList instructions = {
    utf8("Connecter votre Velandrix par USB."),
    utf8("   et appuyez sur la touche FIRE pour activer l'écran."),
    QString(),
    utf8("NOTE :"),
    utf8("Si votre Velandrix utilise un firmware en version 1.3 et inférieur"),
    utf8("   maintenez les touches [+] et [-]"),
    utf8("   jusqu'à l'apparition du logo USB."),
};

QString updater_program()
{
    return wine_test::windows_program(QStringLiteral("velandrix-updater.exe"));
}

QString cli_program()
{
    return wine_test::windows_program(QStringLiteral("velandrix-cli.exe"));
}

QString xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QString window_of_the_updater()
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--name"), window_title}).section(QLatin1Char('\n'), 0, 0);
}

// What a window manager sends when the user clicks the window's close button.
bool ask_to_close(const QString &window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.toULong();
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);
    return sent;
}

// The debug lines of the road itself: the search's lines name the platform's
// paths and texts, and its rounds depend on timing.
QStringList road_lines(const QStringList &lines)
{
    QStringList road;
    for (const QString &line : lines) {
        if (line.isEmpty() || line.startsWith(QStringLiteral("Found device ")) ||
            line.startsWith(QStringLiteral("    ")) || line.startsWith(QStringLiteral("ManufacturerString ")) ||
            line.startsWith(QStringLiteral("GetProductString ")) || line == QStringLiteral("device NOT FOUND") ||
            line.startsWith(QStringLiteral("This plugin does not support")) ||
            line.startsWith(QStringLiteral("QStandardPaths: ")))
            continue;
        road << line;
    }
    return road;
}

// The screen's DPI as Windows' display settings set it, in the prefix.
bool set_screen_dpi(WineSession &wine, int dpi)
{
    const std::unique_ptr<ProgramRun> reg = wine.start(
        QStringLiteral("reg"), {QStringLiteral("add"), QStringLiteral("HKCU\\Control Panel\\Desktop"), QStringLiteral("/v"),
                                QStringLiteral("LogPixels"), QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
                                QStringLiteral("/d"), QString::number(dpi), QStringLiteral("/f")});
    return reg->explained(reg->wait_for_exit(patience_ms) && reg->exit_code() == 0);
}

// Puts the prefix back at 100 % however the test ends.
class ScreenDpiRestored {
public:
    explicit ScreenDpiRestored(WineSession &wine) : wine(wine) {}
    ~ScreenDpiRestored() { set_screen_dpi(wine, 96); }
    ScreenDpiRestored(const ScreenDpiRestored &) = delete;
    ScreenDpiRestored &operator=(const ScreenDpiRestored &) = delete;

private:
    WineSession &wine;
};

// The window's inside, without the window manager's frame, once Qt has
// given it its size: the same on two looks half a second apart.
QSize settled_size(const QString &window)
{
    QSize size;
    const bool settled = QTest::qWaitFor([&] {
        const QString geometry = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("WIDTH=(\\d+)\\s+HEIGHT=(\\d+)")).match(geometry);
        const QSize now = match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
        const bool same = now.isValid() && now == size;
        size = now;
        QTest::qWait(500);
        return same;
    }, 30000);
    return settled ? size : QSize();
}

// The restarted device's old handle as Windows tells it. After RESET the
// worker's next write goes to a device that has gone, which Windows refuses
// at once (the link then waits out its time-out). Wine hears of the removal
// only from udev's "remove" event, 50 ms later in the fixture, and until then
// takes the write and completes it with an error: the link's line for a
// transfer that failed. Either comes, as the write falls before or after.
QStringList as_windows_tells(QStringList road)
{
    const int restart = road.indexOf(QStringLiteral("Sending Sign "));
    if (restart >= 0 && restart + 1 < road.size() && road[restart + 1] == QStringLiteral("Unknow WriteFile error")) {
        qInfo("the write to the departed device was taken, as Wine does until it hears of the removal");
        road[restart + 1] = QStringLiteral("WriteFile Timeout");
    }
    return road;
}

// The tour ended with 0, or Wine's server ended it after it had finished.
// Once a process's last thread has ended, wineserver gives its Unix side
// half a second to finish exiting, then sends SIGKILL; a loaded machine can
// take longer. By then the program has done all it does: its run log, whose
// last line it writes after the window and its worker are gone, holds the
// outcome. Any other signal, or a log without that line, is a crash.
bool tour_ended_well(const ProgramRun &tour, const QString &run_log)
{
    if (tour.exit_code() == 0)
        return true;
    if (tour.crash_signal() != SIGKILL)
        return false;
    QFile file(run_log);
    if (!file.open(QIODevice::ReadOnly) || !file.readAll().endsWith(" outcome: tour ended, exit 0\n"))
        return false;
    qInfo("the finished tour was killed by wineserver as its Unix side was still exiting");
    return true;
}

} // namespace

class WineWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs on a display (xvfb-run)");
    }

    void the_window_shows_its_instructions()
    {
        HidrawRig rig(Leaving::Announced);
        WineSession wine(rig);
        const std::unique_ptr<ProgramRun> updater =
            wine.start(wine_test::windows_program(QStringLiteral("velandrix-updater.exe")), {});
        QVERIFY(updater->explained(QTest::qWaitFor([] { return !window_of_the_updater().isEmpty(); }, patience_ms)));
        // Shown, and kept beside the test for a human to look at.
        QTest::qWait(2000);
        const QString shot = QStringLiteral("window-under-wine.png");
        QFile::remove(shot);
        QCOMPARE(QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot}), 0);
        QVERIFY(QFileInfo(shot).size() > 0);
        // A GUI program without a console: nothing on its standard output.
        QVERIFY(updater->explained(updater->output_lines() == QStringList{QString()}));
    }

    // Qt's high-DPI scaling at 100, 150 and 200 %: the window grows by the
    // factor, so that its fonts, which grow with the DPI, fit as at 100 %
    // (without it the window kept its height and its log pane scrolled).
    void the_window_scales_with_the_screen_dpi()
    {
        HidrawRig rig(Leaving::Announced);
        WineSession wine(rig);
        const ScreenDpiRestored restored(wine);
        for (const int dpi : {96, 144, 192}) {
            QVERIFY(set_screen_dpi(wine, dpi));
            const std::unique_ptr<ProgramRun> updater =
                wine.start(wine_test::windows_program(QStringLiteral("velandrix-updater.exe")), {});
            QString window;
            QVERIFY(updater->explained(
                QTest::qWaitFor([&] { return !(window = window_of_the_updater()).isEmpty(); }, patience_ms)));
            const QSize size = settled_size(window);
            qInfo("%d DPI: %d x %d", dpi, size.width(), size.height());
            const QString shot = QStringLiteral("window-%1dpi.png").arg(dpi);
            QFile::remove(shot);
            QCOMPARE(QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), window, shot}), 0);
            QVERIFY(QFileInfo(shot).size() > 0);
            QVERIFY(ask_to_close(window));
            QVERIFY(updater->explained(updater->wait_for_exit(patience_ms)));

            // The form's size times the factor, within a pixel or two of the
            // fonts' rounding. At 100 % Wine widens the window to its least
            // track width for a captioned window (about 490 pixels, far more
            // than Windows' own), which the scaled sizes exceed.
            const qreal factor = dpi / 96.0;
            const QSize form = QSize(385, 264) * factor;
            const bool width_holds = dpi == 96 ? size.width() >= form.width() : qAbs(size.width() - form.width()) <= 2;
            QVERIFY2(width_holds && qAbs(size.height() - form.height()) <= 2,
                     qPrintable(QStringLiteral("%1 x %2 at %3 DPI").arg(size.width()).arg(size.height()).arg(dpi)));
        }
    }

    void the_window_logs_its_run_where_windows_keeps_them()
    {
        HidrawRig rig(Leaving::Announced);
        WineSession wine(rig);
        const QStringList before = wine_test::windows_run_logs(QStringLiteral(".log"));
        const std::unique_ptr<ProgramRun> updater =
            wine.start(wine_test::windows_program(QStringLiteral("velandrix-updater.exe")), {});
        QByteArray log;
        QVERIFY(updater->explained(QTest::qWaitFor([&] {
            QStringList logs = wine_test::windows_run_logs(QStringLiteral(".log"));
            for (const QString &old : before)
                logs.removeAll(old);
            // Until the program has made its log, there is no file to open.
            if (logs.isEmpty())
                return false;
            QFile file(logs.last());
            log = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return log.contains(" Connecter votre Velandrix par USB.");
        }, patience_ms)));
        QVERIFY(log.startsWith("velandrix-updater 1.0"));
        QVERIFY(log.contains("OS Windows"));
    }

    // The tour prints each line of the log pane as it arrives.
    void the_tour_plays_the_whole_road_as_on_linux()
    {
        HidrawRig windows_rig(Leaving::Announced);
        windows_rig.add_kest("bootloader");
        WineSession wine(windows_rig);
        const QStringList logs_before = wine_test::windows_run_logs(QStringLiteral(".log"));
        const std::unique_ptr<ProgramRun> windows_tour =
            wine.start(wine_test::windows_program(QStringLiteral("velandrix-demo-tour.exe")), {});
        QVERIFY(windows_tour->explained(windows_tour->wait_for_exit(patience_ms)));
        QStringList run_logs = wine_test::windows_run_logs(QStringLiteral(".log"));
        for (const QString &old : logs_before)
            run_logs.removeAll(old);
        QVERIFY(windows_tour->explained(run_logs.size() == 1 && tour_ended_well(*windows_tour, run_logs.first())));

        HidrawRig linux_rig;
        linux_rig.add_kest("bootloader");
        const std::unique_ptr<ProgramRun> linux_tour = linux_rig.start(QStringLiteral(VELANDRIX_DEMO_TOUR));
        QVERIFY(linux_tour->explained(linux_tour->wait_for_exit(patience_ms) && linux_tour->exit_code() == 0));

        // The search's bare newlines fall among the lines as the device is opened.
        const QStringList windows_pane = windows_tour->output_lines().filter(QRegularExpression(QStringLiteral(".")));
        const QStringList linux_pane = linux_tour->output_lines().filter(QRegularExpression(QStringLiteral(".")));
        QVERIFY(windows_tour->explained(has_in_order(windows_pane, instructions.filter(QRegularExpression(QStringLiteral("."))))));
        QCOMPARE(windows_pane.join(QLatin1Char('\n')), linux_pane.join(QLatin1Char('\n')));
        // As text, so that a difference shows both roads.
        QCOMPARE(as_windows_tells(road_lines(windows_tour->debug_lines())).join(QLatin1Char('\n')),
                 road_lines(linux_tour->debug_lines()).join(QLatin1Char('\n')));
        QVERIFY(e2e::without_queries(windows_rig.kest->received_reports()) ==
                e2e::without_queries(linux_rig.kest->received_reports()));
        QVERIFY(windows_rig.kest->flash() == linux_rig.kest->flash());
    }

    // The window holds the unit it polls: a command started beside it sends
    // nothing and says so; once the window is closed, the command identifies
    // the unit.
    void the_command_line_beside_the_window()
    {
        HidrawRig rig(Leaving::Announced);
        rig.add_kest("current");
        WineSession wine(rig);
        const std::unique_ptr<ProgramRun> updater = wine.start(updater_program(), {});
        QVERIFY(updater->explained(QTest::qWaitFor(
            [&] { return updater->debug_lines().contains(QStringLiteral("\"SW V8104\"")); }, patience_ms)));
        const size_t received = rig.kest->received_reports().size();

        QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("cli.trace"));
        QProcessEnvironment tracing;
        tracing.insert(QStringLiteral("VELANDRIX_HID_TRACE"), wine_test::windows_path(trace));
        const std::unique_ptr<ProgramRun> beside =
            wine.start(cli_program(), {QStringLiteral("info"), QStringLiteral("--wait"), QStringLiteral("1")}, tracing);
        QVERIFY(beside->explained(beside->wait_for_exit(patience_ms) && beside->exit_code() == 3));
        QVERIFY(beside->explained(beside->output_lines().contains(utf8(cli::kHeldByAnother))));
        QCOMPARE(QFileInfo(trace).size(), qint64(0));
        // Meanwhile the window went on polling: queries only.
        const std::vector<sim::Report> reports = rig.kest->received_reports();
        QVERIFY(e2e::without_queries({reports.begin() + qint64(received), reports.end()}).empty());

        QString window;
        QVERIFY(QTest::qWaitFor([&] { return !(window = window_of_the_updater()).isEmpty(); }, patience_ms));
        QVERIFY(ask_to_close(window));
        QVERIFY(updater->explained(updater->wait_for_exit(patience_ms)));
        const std::unique_ptr<ProgramRun> after = wine.start(cli_program(), {QStringLiteral("info")});
        QVERIFY(after->explained(after->wait_for_exit(patience_ms) && after->exit_code() == 0));
        QVERIFY(after->explained(after->output_lines().contains(cli::detected("1.4"))));
    }

    // The window started while the command line updates sends nothing into
    // the update; once the command has let go, it identifies the unit.
    void the_window_beside_an_update()
    {
        HidrawRig rig(Leaving::Announced);
        rig.add_kest("bootloader,restart=8000");
        WineSession wine(rig);
        const std::unique_ptr<ProgramRun> update =
            wine.start(cli_program(), {QStringLiteral("update"), QStringLiteral("--yes")});
        QVERIFY(update->explained(QTest::qWaitFor(
            [&] { return umockdev_test::frames_received(*rig.kest, 0x05) > 0; }, patience_ms)));
        const std::unique_ptr<ProgramRun> updater = wine.start(updater_program(), {});
        QVERIFY(updater->explained(QTest::qWaitFor(
            [&] { return updater->debug_lines().contains(QStringLiteral("device held by another program")); },
            patience_ms)));
        QVERIFY(update->explained(update->exit_code() == -1));

        QVERIFY(update->explained(update->wait_for_exit(patience_ms) && update->exit_code() == 0));
        QString problem;
        QVERIFY2(e2e::update_in_one_piece(rig.kest->received_reports(), 0, &problem), qPrintable(problem));
        QVERIFY(updater->explained(QTest::qWaitFor(
            [&] { return updater->debug_lines().contains(QStringLiteral("\"SW V8104\"")); }, patience_ms)));
        QString window;
        QVERIFY(QTest::qWaitFor([&] { return !(window = window_of_the_updater()).isEmpty(); }, patience_ms));
        QVERIFY(ask_to_close(window));
        QVERIFY(updater->explained(updater->wait_for_exit(patience_ms)));
    }

    void closing_the_window_in_the_middle_of_an_update()
    {
        HidrawRig rig(Leaving::Announced);
        rig.add_kest("bootloader,usb=fs");
        WineSession wine(rig);
        const std::unique_ptr<ProgramRun> updater =
            wine.start(wine_test::windows_program(QStringLiteral("velandrix-updater.exe")), {});
        QVERIFY(updater->explained(QTest::qWaitFor(
            [&] { return updater->debug_lines().contains(QStringLiteral("\"HW V0102\"")); }, patience_ms)));
        QString window;
        QVERIFY(QTest::qWaitFor([&] { return !(window = window_of_the_updater()).isEmpty(); }, patience_ms));

        // UPDATE, at the top left of the window, then "Oui", the dialog's default.
        QTest::qWait(500);
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("58"),
                 QStringLiteral("32"), QStringLiteral("click"), QStringLiteral("1")});
        QString dialog;
        QVERIFY(QTest::qWaitFor([&] {
            dialog = xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Velandrix updater$")});
            return !dialog.isEmpty();
        }, patience_ms));
        QTest::qWait(500);
        xdotool({QStringLiteral("key"), QStringLiteral("--window"), dialog.section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Return")});
        QVERIFY(updater->explained(QTest::qWaitFor(
            [&] { return e2e::without_queries(rig.kest->received_reports()).size() > 100; }, patience_ms)));

        QElapsedTimer closing;
        closing.start();
        QVERIFY(ask_to_close(window));
        QVERIFY(updater->explained(updater->wait_for_exit(patience_ms)));
        const qint64 took_ms = closing.elapsed();
        qInfo("closed mid-update in %lld ms", took_ms);
        QVERIFY2(took_ms < 500, qPrintable(QString::number(took_ms)));
        // Abandoned in the middle: the device stays in update mode, unsigned.
        QVERIFY(rig.kest->in_bootloader());
        QVERIFY(!rig.kest->validity_mark());
    }
};

QTEST_GUILESS_MAIN(WineWindowTest)
#include "test_wine_window.moc"
