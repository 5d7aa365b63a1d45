// The real updater with no simulator on its bus: its search goes through the
// real libhidapi-hidraw and udev enumeration to a hidraw node faked by
// umockdev, with the simulated Kest I behind it.

#include "hidraw_rig.h"

#include "scripted_backend.h"

#include "link/bl_frame.h"

#include <QtTest>

using umockdev_test::found_line;
using umockdev_test::has_in_order;
using umockdev_test::HidrawRig;
using umockdev_test::ProgramRun;
using umockdev_test::refused_line;

namespace {

// Starting the program and a search or two; generous for a loaded machine.
constexpr int patience_ms = 60000;

bool is_hardware_line(const QString &line)
{
    return line.startsWith(QStringLiteral("\"HW V"));
}

// From the device's "Found device" line to its last identification line.
QStringList identification(const QStringList &lines)
{
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [](const QString &line) { return line.startsWith(QStringLiteral("Found device ")); });
    const auto hardware = std::find_if(found, lines.end(), is_hardware_line);
    if (hardware == lines.end())
        return {};
    QStringList slice(found + 1, hardware + 1);
    // Qt's offscreen platform says so once the window shows, at any moment.
    slice.removeAll(QStringLiteral("This plugin does not support propagateSizeHints()"));
    return slice;
}

bool identified(ProgramRun &run)
{
    const QStringList lines = run.debug_lines();
    return std::any_of(lines.begin(), lines.end(), is_hardware_line);
}

// The same program and device over the simulator bus, for comparison.
QStringList identification_over_simulator(const QString &setting)
{
    QProcessEnvironment simulator;
    simulator.insert(QStringLiteral("VELANDRIX_SIMULATOR"), setting);
    ProgramRun run(QStringLiteral(VELANDRIX_UPDATER), simulator);
    if (!QTest::qWaitFor([&] { return identified(run); }, patience_ms))
        return {};
    return identification(run.debug_lines());
}

} // namespace

class HidrawSearchTest : public QObject {
    Q_OBJECT

private slots:
    void the_search_finds_opens_and_identifies_the_device_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::newRow("update mode") << "bootloader";
        QTest::newRow("application 1.3") << "app-1.3";
        QTest::newRow("another device type") << "other";
    }

    void the_search_finds_opens_and_identifies_the_device()
    {
        QFETCH(QString, setting);
        HidrawRig rig;
        rig.add_kest(setting.toStdString());
        const std::unique_ptr<ProgramRun> run = rig.start(QStringLiteral(VELANDRIX_UPDATER));
        QVERIFY(run->explained(QTest::qWaitFor([&] { return identified(*run); }, patience_ms)));

        const QStringList lines = run->debug_lines();
        QVERIFY(run->explained(has_in_order(lines, {found_line(QStringLiteral("hidraw0")),
                                      QStringLiteral("    VID: 1240  PID:  60  VER:  256"),
                                      QStringLiteral("ManufacturerString \"Velandrix\""),
                                      QStringLiteral("GetProductString \"Kest I\""), QStringLiteral("device opened")})));
        // Every line after the path as over the simulator bus: ids, texts, versions.
        const QStringList expected = identification_over_simulator(setting);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(identification(lines), expected);

        // hidraw got the frame behind report id 0: the 0x40 slot never reaches the device.
        const std::vector<sim::Report> received = rig.kest->received_reports();
        QVERIFY(!received.empty());
        QCOMPARE(received[0][0], uint8_t(0));
        QCOMPARE(received[0][1], uint8_t(BL_CMD_QUERY_INFO));
    }

    void a_device_with_other_ids_beside_it_is_ignored()
    {
        HidrawRig rig;
        // Listed first: a device of the same vendor with another product id.
        auto other = std::make_shared<scripted::ScriptedBackend>();
        platform::HidIdentity other_identity{0x04D8, 0x003F, 0x0002, u"Microchip", u"Simple HID"};
        other->add({u"\\\\?\\hid#vid_04d8&pid_003f#1#{4d1e55b2-f16f-11cf-88cb-001111000030}", other_identity});
        other->script_read(scripted::Step::hanging());
        umockdev_test::HidrawDevice &other_node = rig.add(other);
        rig.add_kest("bootloader");

        const std::unique_ptr<ProgramRun> run = rig.start(QStringLiteral(VELANDRIX_UPDATER));
        QVERIFY(run->explained(QTest::qWaitFor([&] { return identified(*run); }, patience_ms)));

        const QStringList lines = run->debug_lines();
        QVERIFY(run->explained(lines.contains(found_line(QStringLiteral("hidraw1")))));
        QCOMPARE(lines.filter(QStringLiteral("Found device ")).size(), 1);
        QVERIFY(lines.contains(QStringLiteral("device opened")));
        QCOMPARE(other_node.opens(), 0);
    }

    // The Kest I's ids on a device whose descriptor declares no 64-byte
    // reports: not a Kest I. Said once; never opened, nothing written.
    void a_device_without_frame_reports_is_passed_by()
    {
        HidrawRig rig;
        umockdev_test::HidrawDevice &node = rig.add_kest("bootloader", hidapi_test::reports_without_frames());
        const std::unique_ptr<ProgramRun> run = rig.start(QStringLiteral(VELANDRIX_UPDATER));
        // Three searches, a second apart.
        QVERIFY(run->explained(QTest::qWaitFor(
            [&] { return run->debug_lines().count(QStringLiteral("device NOT FOUND")) >= 3; }, patience_ms)));

        const QStringList lines = run->debug_lines();
        QCOMPARE(lines.count(QStringLiteral(
                     "No 64-byte input and output reports in the report descriptor, not a Kest I: \"/dev/hidraw0\"")),
                 1);
        QVERIFY(run->explained(lines.filter(QStringLiteral("Found device ")).isEmpty()));
        QCOMPARE(node.opens(), 0);
        QVERIFY(node.writes().empty());
        QVERIFY(rig.kest->received_reports().empty());
    }

    void a_node_the_user_may_not_open_is_passed_over()
    {
        HidrawRig rig;
        rig.add_kest("bootloader").refuse_opens();
        const std::unique_ptr<ProgramRun> run = rig.start(QStringLiteral(VELANDRIX_UPDATER));
        const QStringList round = {found_line(QStringLiteral("hidraw0")), refused_line(QStringLiteral("hidraw0")),
                                   QStringLiteral("device NOT FOUND")};
        // The search goes on: a second round, a second later.
        QVERIFY(run->explained(QTest::qWaitFor([&] { return has_in_order(run->debug_lines(), round + round); }, patience_ms)));
        QVERIFY(!run->debug_lines().contains(QStringLiteral("device opened")));
        QVERIFY(rig.kest->received_reports().empty());
    }

    // The command line's info searches as the window does: it names the
    // permission problem, once, and ends as when no device is there.
    void info_names_a_node_the_user_may_not_open()
    {
        HidrawRig rig;
        rig.add_kest("bootloader").refuse_opens();
        const std::unique_ptr<ProgramRun> run =
            rig.start(QStringLiteral(VELANDRIX_CLI), {}, {QStringLiteral("info"), QStringLiteral("--wait"), QStringLiteral("2")});
        QVERIFY(run->explained(run->wait_for_exit(patience_ms) && run->exit_code() == 3));
        // One line, and the newline that ends it.
        QVERIFY(run->explained(run->output_lines() == QStringList({umockdev_test::inaccessible_line(), QString()})));
        QVERIFY(run->explained(has_in_order(run->debug_lines(), {refused_line(QStringLiteral("hidraw0")),
                                                                 QStringLiteral("device NOT FOUND")})));
        QVERIFY(rig.kest->received_reports().empty());
    }
};

QTEST_GUILESS_MAIN(HidrawSearchTest)
#include "test_hidraw_search.moc"
