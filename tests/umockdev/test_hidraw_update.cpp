// The demo tour plays the user of the real window and worker, with no
// simulator on their bus: the update goes through the real libhidapi-hidraw
// to hidraw nodes faked by umockdev, with the simulated Kest I behind them.
// (The updater itself cannot be clicked from outside; the tour clicks its
// window from inside the same program.)

#include "hidraw_checks.h"
#include "hidraw_rig.h"

#include "tests/e2e/expected_update.h"
#include "tests/e2e/traffic_checks.h"

#include "firmware/firmware_image.h"
#include "link/bl_frame.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using umockdev_test::found_line;
using umockdev_test::check_updated;
using umockdev_test::has_in_order;
using umockdev_test::HidrawRig;
using umockdev_test::over_hidraw;
using umockdev_test::ProgramRun;
using umockdev_test::refused_line;

namespace {

// Whole updates of 1 541 exchanges and a few restarts; generous for a
// loaded machine.
constexpr int patience_ms = 180000;

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

const QString invitation = utf8("Cliquez sur UPDATE pour installer la mise à jour du firmware v1.4");
const QString up_to_date = utf8("Votre Velandrix est à jour");

// The update's log lines after the user's confirmation, then the device up to date.
QStringList update_to_the_end()
{
    return QStringList{invitation, QStringLiteral("[Oui]")} + e2e::expected_log({})
           + QStringList{utf8("Velandrix Kest I rev2 détecté (firmware v1.4)"), up_to_date};
}

bool ended_well(ProgramRun &tour)
{
    return tour.explained(tour.wait_for_exit(patience_ms) && tour.exit_code() == 0);
}

} // namespace

class HidrawUpdateTest : public QObject {
    Q_OBJECT

    // The tour's screenshots go here, not into the demo's folder.
    QTemporaryDir screenshots;

    std::unique_ptr<ProgramRun> start_tour(HidrawRig &rig, const QProcessEnvironment &settings = {})
    {
        return rig.start(QStringLiteral(VELANDRIX_DEMO_TOUR), settings, {screenshots.path()});
    }

private slots:
    // A build with the stand-in image, told nothing about fakes, takes the
    // node for a real Kest I: it identifies it and sends it nothing but queries.
    void a_real_device_never_gets_the_standin()
    {
        if (!firmware_is_standin)
            QSKIP("a build with a real image updates real devices");
        HidrawRig rig;
        rig.add_kest("app-1.3,restart=50");
        const sim::Flash before = rig.kest->flash();
        QProcessEnvironment real_device;
        real_device.insert(QStringLiteral("VELANDRIX_STANDIN_ON_HIDAPI"), QStringLiteral("0"));
        const std::unique_ptr<ProgramRun> tour = start_tour(rig, real_device);
        QVERIFY(tour->explained(tour->wait_for_exit(patience_ms) && tour->exit_code() == 1));

        const QString refusal = utf8("Firmware de démonstration : mise à jour impossible sur un Velandrix réel");
        const QStringList lines = tour->output_lines();
        QVERIFY(tour->explained(has_in_order(lines, {utf8("Velandrix Kest I rev2 détecté (firmware v1.3)"), refusal})));
        QCOMPARE(lines.count(refusal), 1);
        QVERIFY(tour->explained(!lines.contains(utf8("Activation du mode de mise à jour...")) && !lines.contains(invitation)));
        QVERIFY(e2e::without_queries(rig.kest->received_reports()).empty());
        QVERIFY(!rig.kest->received_reports().empty());
        QVERIFY(rig.kest->flash() == before);
        QVERIFY(!rig.kest->in_bootloader());
    }

    // The node refuses the user (no udev rule): the window says so once, and
    // the search goes on.
    void a_node_the_user_may_not_open_is_told_in_the_window()
    {
        HidrawRig rig;
        rig.add_kest("bootloader").refuse_opens();
        const std::unique_ptr<ProgramRun> tour = start_tour(rig);
        const QString refused = refused_line(QStringLiteral("hidraw0"));
        QVERIFY(tour->explained(QTest::qWaitFor(
            [&] { return tour->debug_lines().count(refused) >= 3; }, patience_ms)));
        // Once for the whole run of refusals.
        QVERIFY(tour->explained(tour->output_lines().count(umockdev_test::inaccessible_line()) == 1));
        QVERIFY(rig.kest->received_reports().empty());
    }

    // Each new node is root's for its first 50 ms, and the search falls right
    // then: at the start and after both restarts. A refusal that does not
    // last is not told; the update goes on as usual, in the window and on
    // the command line.
    void nodes_refused_for_their_first_moments_are_not_told_data()
    {
        QTest::addColumn<bool>("command_line");
        QTest::newRow("the window") << false;
        QTest::newRow("the command line") << true;
    }

    void nodes_refused_for_their_first_moments_are_not_told()
    {
        QFETCH(bool, command_line);
        HidrawRig rig;
        rig.add_kest("app-1.3,restart=50").refuse_first_moments(std::chrono::milliseconds(50));
        const std::unique_ptr<ProgramRun> run =
            command_line ? rig.start(QStringLiteral(VELANDRIX_CLI), {}, {QStringLiteral("update"), QStringLiteral("--yes")})
                         : start_tour(rig);
        QVERIFY(ended_well(*run));

        const QStringList lines = run->output_lines();
        QVERIFY(run->explained(!lines.contains(umockdev_test::inaccessible_line())));
        const QString detected = utf8("Velandrix Kest I rev2 détecté (firmware v1.4)");
        QVERIFY(run->explained(has_in_order(lines, {utf8("Velandrix Kest I rev2 détecté (firmware v1.3)"),
                                                    utf8("Activation du mode de mise à jour..."),
                                                    utf8("Programmation en cours..."), detected})));
        // Every node refused its first open, and was opened on the next search.
        QVERIFY(run->explained(has_in_order(run->debug_lines(),
                                            {refused_line("hidraw0"), QStringLiteral("device opened"),
                                             refused_line("hidraw1"), QStringLiteral("device opened"),
                                             refused_line("hidraw2"), QStringLiteral("device opened")})));
        check_updated(*rig.kest);
    }

    void a_whole_update_from_update_mode()
    {
        HidrawRig rig;
        rig.add_kest("bootloader,restart=50");
        const std::unique_ptr<ProgramRun> tour = start_tour(rig);
        QVERIFY(ended_well(*tour));

        QVERIFY(tour->explained(has_in_order(tour->output_lines(), update_to_the_end())));
        check_updated(*rig.kest);
        QVERIFY(e2e::without_queries(rig.kest->received_reports()) == over_hidraw(e2e::expected_update_reports()));
        // After the restart the new firmware answers on a new node.
        QVERIFY(tour->explained(has_in_order(tour->debug_lines(), {found_line("hidraw0"), found_line("hidraw1")})));
    }

    void firmware_1_3_is_switched_to_update_mode_then_updated()
    {
        HidrawRig rig;
        rig.add_kest("app-1.3,restart=50");
        const std::unique_ptr<ProgramRun> tour = start_tour(rig);
        QVERIFY(ended_well(*tour));

        const QStringList switching = {utf8("Velandrix Kest I rev2 détecté (firmware v1.3)"),
                                       utf8("Activation du mode de mise à jour..."), utf8("Velandrix déconnecté")};
        QVERIFY(tour->explained(has_in_order(tour->output_lines(), switching + update_to_the_end())));
        // Gone, and back as a new node where the bootloader answers (bit 15 clear).
        QVERIFY(tour->explained(has_in_order(tour->debug_lines(), {found_line("hidraw0"), QStringLiteral("\"SW V8103\""),
                                                    found_line("hidraw1"), QStringLiteral("\"SW V0103\""),
                                                    found_line("hidraw2"), QStringLiteral("\"SW V8104\"")})));
        check_updated(*rig.kest);
    }

    void unplugged_during_the_writes_then_updated_by_a_second_click()
    {
        HidrawRig rig;
        rig.add_kest("bootloader,restart=50,unplug=program@0x4000");
        const std::unique_ptr<ProgramRun> tour = start_tour(rig);
        QVERIFY(ended_well(*tour));

        // The write that met the unplug failed; nothing after it was sent.
        const QStringList failed = {invitation, QStringLiteral("[Oui]"), utf8("Effacement en cours..."),
                                    utf8("Programmation en cours..."),
                                    utf8("Erreur d'écriture à l'adresse 0x4000"), utf8("Velandrix déconnecté")};
        QVERIFY(tour->explained(has_in_order(tour->output_lines(), failed + update_to_the_end())));
        QVERIFY(tour->explained(has_in_order(tour->debug_lines(), {found_line("hidraw0"), QStringLiteral("device opened"),
                                                    found_line("hidraw1"), QStringLiteral("device opened")})));
        check_updated(*rig.kest);
        // The first run's frames up to the block that met the unplug; on the
        // new node the probe of the erased device; then a whole run.
        const std::vector<sim::Report> whole = over_hidraw(e2e::expected_update_reports());
        const auto first_run_end = whole.begin() + e2e::write_frame_at(0x4000) + 1;
        const std::vector<sim::Report> traffic = e2e::without_queries(rig.kest->received_reports());
        QCOMPARE(traffic.size(), size_t(first_run_end - whole.begin()) + 1 + whole.size());
        QVERIFY(std::equal(whole.begin(), first_run_end, traffic.begin()));
        QCOMPARE(traffic[first_run_end - whole.begin()][1], uint8_t(BL_CMD_GET_DATA));
        QVERIFY(std::equal(whole.begin(), whole.end(), traffic.end() - whole.size()));
    }
};

QTEST_GUILESS_MAIN(HidrawUpdateTest)
#include "test_hidraw_update.moc"
