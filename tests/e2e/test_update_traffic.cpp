// The exact reports of one update, from the first query to the restart,
// against the frame table rebuilt from the embedded image.

#include "expected_update.h"
#include "traffic_checks.h"
#include "worker_session.h"

#include "firmware/firmware_image.h"
#include "platform/clock.h"
#include "sim/simulated_kest.h"

#include <QtTest>

using namespace e2e;

class UpdateTrafficTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { platform::set_clock_speed(kFastClock); }

    void whole_session_sends_exactly_the_frame_table_data()
    {
        QTest::addColumn<QString>("scenario");
        // The bootloader commands the update decision sends before the update.
        QTest::addColumn<QByteArray>("activation");
        // No activation is expected, so the table must start at the first frame.
        QTest::newRow("device in its bootloader") << "bootloader" << QByteArray();
        // The application must receive one 0x18 command before the table.
        QTest::newRow("running application 1.3 asked to switch") << "app-1.3" << QByteArray("\x18");
        // The blank device must receive one 0x07 command before the table, and it must pass
        // is_probe.
        QTest::newRow("blank device found by the probe") << "blank" << QByteArray("\x07");
    }

    void whole_session_sends_exactly_the_frame_table()
    {
        QFETCH(QString, scenario);
        QFETCH(QByteArray, activation);
        std::string error;
        // restart=50 is appended to each scenario's own options.
        const auto config = sim::parse_config(scenario.toStdString() + ",restart=50", &error);
        QVERIFY2(config, error.c_str());
        auto device = std::make_shared<sim::SimulatedKest>(*config);
        WorkerSession session(device);
        const UpdateRun run = session.run_update(0);
        QVERIFY(run.offered);
        QVERIFY(run.finished);
        session.stop();

        const std::vector<Report> received = device->received_reports();
        QString problem;
        QVERIFY2(all_slotted(received, &problem), qPrintable(problem));
        const std::vector<Report> frames = without_queries(received);
        const int erase = find_command(frames, 0x04);
        QVERIFY(erase >= 0);

        // Frames before the first 0x04 are the activation; there must be as many as the row has
        // bytes.
        QCOMPARE(erase, activation.size());
        for (int i = 0; i < erase; ++i) {
            // Index 1 holds the command byte, and the commands must match the row's bytes in
            // order.
            QCOMPARE(frames[i][1], uint8_t(activation[i]));
            if (frames[i][1] == 0x07)
                QVERIFY2(is_probe(frames[i]), qPrintable(hex_report(frames[i])));
        }
        QVERIFY2(matches_update(frames, erase, kUpdateFrames, &problem), qPrintable(problem));
        // Nothing may follow the table.
        QCOMPARE(frames.size(), size_t(erase + kUpdateFrames));

        const sim::Flash flash = device->flash();
        // The image must be in flash from kAreaStart on, the validity mark set, and the device out
        // of its bootloader.
        QVERIFY(std::equal(flash.begin() + kAreaStart, flash.end(), firmware_image + kAreaStart));
        QVERIFY(device->validity_mark());
        QVERIFY(!device->in_bootloader());

        // A default RunEnd is the successful ending that expected_log and expected_progress
        // describe.
        const RunEnd success;
        QCOMPARE(session.events().logs(run.first, run.end), expected_log(success));
        QCOMPARE(session.events().progress(run.first, run.end + 1), expected_progress(success));
    }
};

QTEST_GUILESS_MAIN(UpdateTrafficTest)
#include "test_update_traffic.moc"
