// velandrix-cli.exe, the Windows build, under Wine: its search through
// SetupAPI and HID and its overlapped exchanges reach the simulated Kest I
// behind a faked hidraw node, with none of our platform layer in the road.

#include "wine_program.h"

#include "tests/umockdev/hidraw_checks.h"

#include "tests/cli/cli_expectations.h"
#include "tests/e2e/expected_update.h"
#include "tests/e2e/traffic_checks.h"
#include "tests/e2e/traffic_trace.h"

#include "firmware/firmware_image.h"
#include "link/bl_frame.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using umockdev_test::check_updated;
using umockdev_test::has_in_order;
using umockdev_test::HidrawRig;
using umockdev_test::Leaving;
using umockdev_test::over_hidraw;
using umockdev_test::ProgramRun;
using wine_test::WineSession;

namespace {

// Wine's start, a search or two and whole updates with restarts; generous
// for a loaded machine.
constexpr int patience_ms = 180000;

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

QString cli_program()
{
    return wine_test::windows_program(QStringLiteral("velandrix-cli.exe"));
}

// The search's lines for the Kest I that it opened, as Windows composes
// them: the path that Wine's HID class gives, the attributes, and the texts
// when Wine has them. Interfaces of earlier runs stay listed and fail to open.
bool found_the_kest(const QStringList &lines, QString *problem)
{
    // Qt's debug stream doubles the backslashes of \\?\hid#...
    const QString start = QStringLiteral("Found device  \"\\\\\\\\?\\\\hid#vid_04d8&pid_003c");
    const QString end = QStringLiteral("#{4d1e55b2-f16f-11cf-88cb-001111000030}\"");
    const QString attributes = QStringLiteral("    VID: 1240  PID:  60  VER:  256");
    for (int at = 0; at + 1 < lines.size(); ++at) {
        if (!lines[at].startsWith(start) || !lines[at].endsWith(end) || lines[at + 1].startsWith(QStringLiteral("    Can't to open device ")))
            continue;
        if (lines[at + 1] != attributes) {
            *problem = QStringLiteral("attributes line: ") + lines[at + 1];
            return false;
        }
        for (const QString &line : lines.mid(at + 2, 2)) {
            const bool text = line.startsWith(QStringLiteral("ManufacturerString \"")) ||
                              line.startsWith(QStringLiteral("GetProductString \""));
            if (text && !line.endsWith(QLatin1Char('"'))) {
                *problem = QStringLiteral("text line: ") + line;
                return false;
            }
        }
        return true;
    }
    *problem = QStringLiteral("no Found device line for an interface that opened");
    return false;
}

QStringList identification(const char *firmware, const char *mode, const char *application)
{
    return {cli::detected(firmware), QStringLiteral("mode: %1").arg(QLatin1String(mode)),
            QStringLiteral("bootloader: 1.3"), QStringLiteral("firmware: %1").arg(QLatin1String(application)),
            QStringLiteral("type: 0x4D31"), QStringLiteral("revision: 2"),
            QStringLiteral("serial: 4B45535400000001")};
}

bool ended_with(const HidrawRig &rig, ProgramRun &run, int exit_code)
{
    return wine_test::ended_with(rig, run, exit_code, patience_ms);
}

// Once the update has written its first block.
bool writing(const HidrawRig &rig, ProgramRun &run)
{
    return run.explained(
        QTest::qWaitFor([&] { return umockdev_test::frames_received(*rig.kest, 0x05) > 0; }, patience_ms));
}

} // namespace

class WineCliTest : public QObject {
    Q_OBJECT

private slots:
    void info_identifies_the_device_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("update mode") << "bootloader" << identification("1.3", "update", "1.3");
        QTest::newRow("firmware 1.4") << "current" << identification("1.4", "application", "1.4");
    }

    void info_identifies_the_device()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, lines);
        HidrawRig rig(Leaving::Announced);
        rig.add_kest(setting.toStdString());
        WineSession wine(rig);
        const std::unique_ptr<ProgramRun> run = wine.start(cli_program(), {QStringLiteral("info")});
        QVERIFY(ended_with(rig, *run, 0));

        QStringList output = run->output_lines();
        output.removeAll(QString());
        QCOMPARE(output, lines);
        QString problem;
        QVERIFY2(run->explained(found_the_kest(run->debug_lines(), &problem)), qPrintable(problem));
        // Wine took the 0x40 slot for report id 0: the device got the bare frame.
        QVERIFY(e2e::without_queries(rig.kest->received_reports()).empty());
        QCOMPARE(rig.kest->received_reports().front()[0], uint8_t(0));
        QCOMPARE(rig.kest->received_reports().front()[1], uint8_t(BL_CMD_QUERY_INFO));
    }

    // The look at USB through Wine's SetupAPI and configuration manager: it
    // finds no Kest I there, and says no more than that none came.
    void nothing_on_usb_is_no_cause_to_tell()
    {
        HidrawRig rig(Leaving::Announced);
        WineSession wine(rig);
        const std::unique_ptr<ProgramRun> text = wine.start(cli_program(), {"info", "--wait", "3"});
        QVERIFY(ended_with(rig, *text, 3));
        QStringList output = text->output_lines();
        output.removeAll(QString());
        QCOMPARE(output, QStringList());
        QVERIFY(text->explained(!text->debug_lines().join('\n').contains(QStringLiteral("USB look:"))));

        const std::unique_ptr<ProgramRun> json = wine.start(cli_program(), {"info", "--wait", "3", "--json"});
        QVERIFY(ended_with(rig, *json, 3));
        output = json->output_lines();
        output.removeAll(QString());
        QCOMPARE(output, QStringList{QStringLiteral(R"({"cause":"not-on-usb","result":"no-device"})")});
    }

    // The Windows build's decisions over recorded device properties, run as
    // the Windows program it is part of.
    void device_node_decisions_on_the_windows_build()
    {
        HidrawRig rig(Leaving::Announced);
        WineSession wine(rig);
        const std::unique_ptr<ProgramRun> run =
            wine.start(wine_test::windows_program(QStringLiteral("test_windows_devnode.exe")), {});
        QVERIFY(ended_with(rig, *run, 0));
        // Its table ran, to its last row.
        QVERIFY(run->explained(run->output_lines().contains(
            QStringLiteral("PASS   : WindowsDevnodeTest::records(the parent of a composite device)"))));
    }

    // In %LOCALAPPDATA%\\Velandrix\\logs, where a Windows user finds it.
    void an_update_leaves_its_log_where_windows_keeps_them()
    {
        HidrawRig rig(Leaving::Announced);
        rig.add_kest("bootloader");
        WineSession wine(rig);
        const QStringList before = wine_test::windows_run_logs(QStringLiteral(".log"));
        const std::unique_ptr<ProgramRun> run = wine.start(cli_program(), {QStringLiteral("update"), QStringLiteral("--yes")});
        QVERIFY(ended_with(rig, *run, 0));

        QStringList logs = wine_test::windows_run_logs(QStringLiteral(".log"));
        for (const QString &old : before)
            logs.removeAll(old);
        QCOMPARE(logs.size(), 1);
        QFile file(logs[0]);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        QVERIFY2(log.startsWith("velandrix-cli 1.0\r\n") || log.startsWith("velandrix-cli 1.0\n"), log.left(200).constData());
        QVERIFY(log.contains("OS Windows"));
        QVERIFY(log.contains(" Effacement en cours..."));
        QVERIFY(log.contains("[debug] Sending Sign "));
        QVERIFY(log.contains(" outcome: updated, exit 0"));
        // The traffic beside it.
        QVERIFY(QFile::exists(logs[0].left(logs[0].size() - 4) + QStringLiteral(".trace")));
    }

    // Qt's own texts in French, from translations/ beside the program.
    void qt_parser_speaks_french()
    {
        HidrawRig rig(Leaving::Announced);
        WineSession wine(rig);
        const std::unique_ptr<ProgramRun> run =
            wine.start(cli_program(), {QStringLiteral("list"), QStringLiteral("--wait")});
        QVERIFY(ended_with(rig, *run, 2));
        QVERIFY(run->explained(run->debug_lines().contains(utf8("velandrix-cli: Valeur manquante après \"--wait\"."))));
    }

    // Wine's HID class reads the device's descriptor: the slot's 0x40 goes to
    // hidraw as the report id of a numbered device, and becomes 0 for an
    // unnumbered one; an input report comes back with its id in the slot.
    void update_from_update_mode_data()
    {
        QTest::addColumn<bool>("numbered");
        QTest::newRow("unnumbered reports") << false;
        QTest::newRow("numbered reports, id 0x40") << true;
    }

    void update_from_update_mode()
    {
        QFETCH(bool, numbered);
        const uint8_t id = numbered ? 0x40 : 0;
        HidrawRig rig(Leaving::Announced);
        const umockdev_test::HidrawDevice &node = rig.add_kest(
            "bootloader", numbered ? hidapi_test::numbered_reports() : hidapi_test::unnumbered_reports());
        WineSession wine(rig);
        QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("hid.trace"));
        QProcessEnvironment tracing;
        tracing.insert(QStringLiteral("VELANDRIX_HID_TRACE"), wine_test::windows_path(trace));
        const std::unique_ptr<ProgramRun> run =
            wine.start(cli_program(), {QStringLiteral("update"), QStringLiteral("--yes")}, tracing);
        QVERIFY(ended_with(rig, *run, 0));

        // The trace in the Windows build too, in the same line format: the
        // whole update, as the device got it (a query to the device that has
        // just gone is traced, and never reaches it).
        QString problem;
        const std::vector<e2e::TracedReport> traced = e2e::read_trace(trace, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(e2e::holds_whole_update(traced, &problem), qPrintable(problem));
        QVERIFY(over_hidraw(e2e::without_queries(e2e::written_reports(traced)), id) ==
                e2e::without_queries(rig.kest->received_reports()));
        for (const e2e::TracedReport &report : traced) {
            if (!report.written)
                QCOMPARE(int(report.report[0]), int(id));
        }

        // Up to the restart, and the device back as 1.4.
        QVERIFY(run->explained(has_in_order(run->output_lines(), cli::as_text_with_yes(QStringList{cli::detected("1.3")} +
                                                                                             cli::update_then_up_to_date()))));
        check_updated(*rig.kest);
        // The exact frames of a whole run, each once, in order, behind the id.
        QVERIFY(e2e::without_queries(rig.kest->received_reports()) == over_hidraw(e2e::expected_update_reports(), id));
        for (const std::vector<uint8_t> &written : node.writes()) {
            QCOMPARE(written.size(), size_t(65));
            QCOMPARE(int(written[0]), int(id));
        }
    }

    // The test tool that tells a loss of Wine's from one of ours makes the
    // update's traffic, frame for frame, with nothing of the updater.
    void the_bare_update_makes_the_updates_traffic()
    {
        HidrawRig rig(Leaving::Announced);
        rig.add_kest("bootloader");
        WineSession wine(rig);
        const std::unique_ptr<ProgramRun> run = wine.start(wine_test::windows_program(QStringLiteral("bare-update.exe")), {});
        QVERIFY(ended_with(rig, *run, 0));
        QVERIFY(run->explained(run->debug_lines().contains(QStringLiteral("bare-update: updated"))));
        check_updated(*rig.kest);
        QVERIFY(e2e::without_queries(rig.kest->received_reports()) == over_hidraw(e2e::expected_update_reports()));
    }

    void firmware_1_3_is_switched_updated_and_found_again()
    {
        HidrawRig rig(Leaving::Announced);
        rig.add_kest("app-1.3");
        WineSession wine(rig);
        const std::unique_ptr<ProgramRun> run =
            wine.start(cli_program(), {QStringLiteral("update"), QStringLiteral("--yes")});
        QVERIFY(ended_with(rig, *run, 0));

        const QStringList road = QStringList{cli::detected("1.3"), utf8("Activation du mode de mise à jour..."),
                                             utf8(cli::kDisconnected), cli::detected("1.3")} +
                                 cli::update_then_up_to_date();
        QVERIFY(run->explained(has_in_order(run->output_lines(), cli::as_text_with_yes(road))));
        // Found three times: as 1.3, in update mode (bit 15 clear), as 1.4.
        QVERIFY(run->explained(has_in_order(run->debug_lines(), {QStringLiteral("\"SW V8103\""), QStringLiteral("\"SW V0103\""),
                                                                 QStringLiteral("\"SW V8104\"")})));
        check_updated(*rig.kest);
    }

    // Windows cannot tell a faked device from a real one: told nothing about
    // fakes, a build with the stand-in image identifies the Kest I and sends
    // it nothing but queries.
    void a_device_that_looks_real_never_gets_the_standin()
    {
        if (!firmware_is_standin)
            QSKIP("a build with a real image updates real devices");
        HidrawRig rig(Leaving::Announced);
        rig.add_kest("app-1.3,restart=50");
        const sim::Flash before = rig.kest->flash();
        WineSession wine(rig);
        QProcessEnvironment real_device;
        real_device.insert(QStringLiteral("VELANDRIX_STANDIN_ON_HIDAPI"), QStringLiteral("0"));
        const std::unique_ptr<ProgramRun> run =
            wine.start(cli_program(), {QStringLiteral("update"), QStringLiteral("--yes")}, real_device);
        QVERIFY(ended_with(rig, *run, 4));

        const QString refusal = utf8("Firmware de démonstration : mise à jour impossible sur un Velandrix réel");
        const QStringList lines = run->output_lines();
        QVERIFY(run->explained(has_in_order(lines, {cli::detected("1.3"), refusal})));
        QCOMPARE(lines.count(refusal), 1);
        QVERIFY(run->explained(!lines.contains(utf8("Activation du mode de mise à jour..."))));
        QVERIFY(!rig.kest->received_reports().empty());
        QVERIFY(e2e::without_queries(rig.kest->received_reports()).empty());
        QVERIFY(rig.kest->flash() == before);
        QVERIFY(!rig.kest->in_bootloader());
    }

    void unplugged_during_the_writes_then_finished_by_a_second_run()
    {
        HidrawRig rig(Leaving::Announced);
        rig.add_kest("bootloader,unplug=program@0x4000");
        WineSession wine(rig);
        const std::unique_ptr<ProgramRun> failed =
            wine.start(cli_program(), {QStringLiteral("update"), QStringLiteral("--yes")});
        QVERIFY(ended_with(rig, *failed, 1));
        const e2e::RunEnd end{e2e::write_frame_at(0x4000), false};
        QVERIFY(failed->explained(has_in_order(failed->output_lines(), e2e::expected_log(end))));
        QVERIFY(failed->output_lines().contains(utf8("Erreur d'écriture à l'adresse 0x4000")));
        // Nothing after the write that met the unplug.
        const std::vector<sim::Report> whole = over_hidraw(e2e::expected_update_reports());
        const std::vector<sim::Report> first_run = e2e::without_queries(rig.kest->received_reports());
        QCOMPARE(first_run.size(), size_t(e2e::write_frame_at(0x4000) + 1));
        QVERIFY(std::equal(first_run.begin(), first_run.end(), whole.begin()));

        // Back in update mode on a new node: a second run finishes.
        const std::unique_ptr<ProgramRun> second =
            wine.start(cli_program(), {QStringLiteral("update"), QStringLiteral("--yes")});
        QVERIFY(ended_with(rig, *second, 0));
        check_updated(*rig.kest);
        const std::vector<sim::Report> traffic = e2e::without_queries(rig.kest->received_reports());
        QVERIFY(std::equal(whole.begin(), whole.end(), traffic.end() - whole.size()));
    }

    // A second command started while the first updates sends the unit
    // nothing: the update goes on untouched, the second says that another
    // program holds the unit and gives up when its wait runs out.
    void a_second_command_never_talks_into_an_update()
    {
        HidrawRig rig(Leaving::Announced);
        // A long restart after the writes: the unit stays held well past the second's wait.
        rig.add_kest("bootloader,restart=8000");
        WineSession wine(rig);
        QTemporaryDir dir;
        const QString second_trace = dir.filePath(QStringLiteral("second.trace"));
        const std::unique_ptr<ProgramRun> first =
            wine.start(cli_program(), {QStringLiteral("update"), QStringLiteral("--yes")});
        QVERIFY(writing(rig, *first));

        QProcessEnvironment tracing;
        tracing.insert(QStringLiteral("VELANDRIX_HID_TRACE"), wine_test::windows_path(second_trace));
        const std::unique_ptr<ProgramRun> second =
            wine.start(cli_program(), {QStringLiteral("info"), QStringLiteral("--wait"), QStringLiteral("1")}, tracing);
        QVERIFY(ended_with(rig, *second, 3));
        QVERIFY(second->explained(second->output_lines().count(utf8(cli::kHeldByAnother)) == 1));
        QVERIFY(first->explained(first->exit_code() == -1));
        QCOMPARE(QFileInfo(second_trace).size(), qint64(0));

        QVERIFY(ended_with(rig, *first, 0));
        check_updated(*rig.kest);
        QString problem;
        QVERIFY2(e2e::update_in_one_piece(rig.kest->received_reports(), 0, &problem), qPrintable(problem));
        QVERIFY(e2e::without_queries(rig.kest->received_reports()) == over_hidraw(e2e::expected_update_reports()));
    }

    // An update killed in the middle of its writes leaves nobody locked out:
    // the next update takes the unit and finishes it.
    void a_killed_update_is_finished_by_the_next()
    {
        HidrawRig rig(Leaving::Announced);
        rig.add_kest("bootloader");
        WineSession wine(rig);
        const std::unique_ptr<ProgramRun> killed =
            wine.start(cli_program(), {QStringLiteral("update"), QStringLiteral("--yes")});
        QVERIFY(killed->explained(QTest::qWaitFor(
            [&] { return umockdev_test::frames_received(*rig.kest, 0x05) >= 100; }, patience_ms)));
        killed->kill();
        QVERIFY(!rig.kest->validity_mark());

        const std::unique_ptr<ProgramRun> next =
            wine.start(cli_program(), {QStringLiteral("update"), QStringLiteral("--yes")});
        QVERIFY(ended_with(rig, *next, 0));
        check_updated(*rig.kest);
        const std::vector<sim::Report> whole = over_hidraw(e2e::expected_update_reports());
        const std::vector<sim::Report> traffic = e2e::without_queries(rig.kest->received_reports());
        QVERIFY(std::equal(whole.begin(), whole.end(), traffic.end() - whole.size()));
    }

    void a_device_that_stops_answering()
    {
        HidrawRig rig(Leaving::Announced);
        rig.add_kest("bootloader,mute=get@0x4000");
        WineSession wine(rig);
        const std::unique_ptr<ProgramRun> run =
            wine.start(cli_program(), {QStringLiteral("update"), QStringLiteral("--yes")});
        QVERIFY(ended_with(rig, *run, 1));
        QVERIFY(run->explained(run->output_lines().contains(utf8("Erreur de relecture à l'adresse 0x4000"))));
        // The request was taken; its answer never came within the time-out.
        QVERIFY(run->explained(run->debug_lines().contains(QStringLiteral("ReadFile Timeout"))));
        QVERIFY(!rig.kest->validity_mark());
    }
};

QTEST_GUILESS_MAIN(WineCliTest)
#include "test_wine_cli.moc"
