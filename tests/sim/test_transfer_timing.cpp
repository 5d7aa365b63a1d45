// The usb=fs timing model: the function the benchmarks add up, and the
// simulated device keeping to it on the clock.

#include "platform/clock.h"
#include "sim/simulated_kest.h"
#include "sim/transfer_timing.h"
#include "sim_test_support.h"

#include <QtTest>

using namespace sim_test;
using sim::Micros;
using sim::TransferTiming;

namespace {

const TransferTiming full_speed = TransferTiming::for_config(config("bootloader,usb=fs"));

// The traffic of a whole update: erase, blank check, writes, close, verify, sign, restart.
std::vector<Report> update_traffic()
{
    std::vector<Report> reports = {report(BL_CMD_ERASE), get_request(0x2000, 32)};
    for (uint32_t a = 0x2000; a < 0x8000; a += 32)
        reports.push_back(report(BL_CMD_PROGRAM, a, std::vector<uint8_t>(32, 0x5A)));
    reports.push_back(report(BL_CMD_PROGRAM_COMPLETE));
    for (uint32_t a = 0x2000; a < 0x8000; a += 32)
        reports.push_back(get_request(a, 32));
    reports.push_back(report(BL_CMD_SIGN));
    reports.push_back(report(BL_CMD_RESET));
    return reports;
}

} // namespace

class TestTransferTiming : public QObject {
    Q_OBJECT

private slots:
    void instant_costs_nothing();
    void exchange_times_data();
    void exchange_times();
    void whole_update_floor();
    void frames_are_fixed_on_the_clock_data();
    void frames_are_fixed_on_the_clock();
    void answers_wait_in_the_input_buffer();
    void simulated_device_keeps_to_the_model();
};

void TestTransferTiming::instant_costs_nothing()
{
    const TransferTiming instant = TransferTiming::for_config(config("bootloader"));
    const auto times = sim::modelled_exchange_times(update_traffic(), instant);
    QCOMPARE(times.size(), update_traffic().size());
    QVERIFY(std::all_of(times.begin(), times.end(), [](Micros t) { return t == 0; }));
    QCOMPARE(sim::modelled_total_time(update_traffic(), instant), Micros(0));
}

void TestTransferTiming::exchange_times_data()
{
    QTest::addColumn<QByteArray>("commands");   // one command byte per report
    QTest::addColumn<QList<int>>("expected_us");
    const auto bytes = [](std::initializer_list<uint8_t> list) {
        return QByteArray(reinterpret_cast<const char *>(list.begin()), int(list.size()));
    };
    // The first report goes in the frame that starts with it; each later one
    // is queued after its frame's periodic window and waits for the next.
    QTest::newRow("query: out, then back in the next frame") << bytes({BL_CMD_QUERY_INFO}) << QList<int>{1125};
    QTest::newRow("program: one frame each") << bytes({BL_CMD_PROGRAM, BL_CMD_PROGRAM}) << QList<int>{125, 1000};
    // The device refuses reports while it erases; the retry in the frame after
    // it is free is taken.
    QTest::newRow("erase then get waits for the erase")
        << bytes({BL_CMD_ERASE, BL_CMD_GET_DATA}) << QList<int>{125, 22000};
    QTest::newRow("erase then program") << bytes({BL_CMD_ERASE, BL_CMD_PROGRAM, BL_CMD_GET_DATA})
                                        << QList<int>{125, 21000, 2000};
    QTest::newRow("erase, busy over by the third")
        << bytes({BL_CMD_ERASE, BL_CMD_SIGN, BL_CMD_SIGN}) << QList<int>{125, 21000, 1000};
}

void TestTransferTiming::exchange_times()
{
    QFETCH(QByteArray, commands);
    QFETCH(QList<int>, expected_us);
    std::vector<Report> reports;
    for (char command : commands)
        reports.push_back(command == char(BL_CMD_GET_DATA) ? get_request(0x2000, 32) : report(uint8_t(command)));
    const auto times = sim::modelled_exchange_times(reports, full_speed);
    QList<int> actual_us;
    for (Micros t : times)
        actual_us.append(int(t));
    QCOMPARE(actual_us, expected_us);
    Micros sum = 0;
    for (Micros t : times)
        sum += t;
    QCOMPARE(sim::modelled_total_time(reports, full_speed), sum);
}

void TestTransferTiming::whole_update_floor()
{
    // 0.125 (erase) + 22 (blank check after the erase) + 768 writes + 1 + 768 reads of 2 + 1 + 1.
    QCOMPARE(sim::modelled_total_time(update_traffic(), full_speed), Micros(2329 * ms + 125));
}

void TestTransferTiming::frames_are_fixed_on_the_clock_data()
{
    QTest::addColumn<Micros>("queued");
    QTest::addColumn<Micros>("frame");
    QTest::newRow("on a boundary") << Micros(7000) << Micros(7000);
    QTest::newRow("within the periodic window") << Micros(7124) << Micros(7000);
    QTest::newRow("as the window closes") << Micros(7125) << Micros(8000);
    QTest::newRow("late in the frame") << Micros(7999) << Micros(8000);
}

// A transfer queued in time makes the frame in progress; one queued late
// waits a whole frame, however little it missed by.
void TestTransferTiming::frames_are_fixed_on_the_clock()
{
    QFETCH(Micros, queued);
    QFETCH(Micros, frame);
    QCOMPARE(full_speed.carrying_frame(queued), frame);
    QCOMPARE(full_speed.taken_at(queued, 0), frame + 125);
    // A device free only later takes the retry in its own frame.
    QCOMPARE(full_speed.taken_at(0, queued), frame + 125);
}

// The host's HID driver keeps polling the device, so an answer waits in its
// input buffer for a read started late; a read started early waits for it.
void TestTransferTiming::answers_wait_in_the_input_buffer()
{
    const Micros ready = 5 * ms + 125;
    QCOMPARE(full_speed.answer_read_at(ready, 3 * ms), 6 * ms + 125);
    QCOMPARE(full_speed.answer_read_at(ready, 6 * ms + 400), 6 * ms + 400);
    const TransferTiming instant = TransferTiming::for_config(config("bootloader"));
    QCOMPARE(instant.carrying_frame(7126), Micros(7126));
    QCOMPARE(instant.answer_read_at(ready, 3 * ms), ready);
}

// The same short sequence through the simulated device, on the real clock:
// each exchange ends no sooner than the model allows, and not much later.
void TestTransferTiming::simulated_device_keeps_to_the_model()
{
    platform::set_clock_speed(1);
    sim::SimulatedKest kest(config("bootloader,usb=fs"));
    auto connection = kest.open(kest.present_interfaces().at(0));
    QVERIFY(connection);

    std::vector<Report> sent = {report(BL_CMD_QUERY_INFO), report(BL_CMD_ERASE), get_request(0x2000, 32),
                                report(BL_CMD_PROGRAM, 0x2000, std::vector<uint8_t>(32, 0)),
                                report(BL_CMD_PROGRAM, 0x2020, std::vector<uint8_t>(32, 0)),
                                get_request(0x2020, 32)};
    const auto modelled = sim::modelled_exchange_times(sent, full_speed);
    // The model starts on a frame boundary: the frame that carries the first report.
    const Micros first_start = full_speed.carrying_frame(platform::now_us());
    Micros modelled_end = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        Recorder written;
        QVERIFY(connection->start_write(sent[i].data(), 65, &written));
        QVERIFY(written.wait());
        QCOMPARE(written.error(), DWORD(ERROR_SUCCESS));
        Micros end = written.completed_at();
        const uint8_t command = sent[i][1];
        if (command == BL_CMD_QUERY_INFO || command == BL_CMD_GET_DATA) {
            std::array<uint8_t, 65> buffer{};
            Recorder answered;
            QVERIFY(connection->start_read(buffer.data(), 65, &answered));
            QVERIFY(answered.wait());
            QCOMPARE(int(buffer[1]), int(command));
            end = answered.completed_at();
        }
        // Each late turnaround of this host loses a frame, so compare from the start of the sequence.
        modelled_end += modelled[i];
        const Micros ended = end - first_start;
        const QString why = QString("report %1 ended at %2 us, modelled %3 us").arg(i).arg(ended).arg(modelled_end);
        QVERIFY2(ended >= modelled_end, qPrintable(why));
        // Loose: other processes share the cores and a late turnaround loses
        // frames, and sanitizer builds are slow.
        QVERIFY2(ended <= 2 * modelled_end + 500 * ms, qPrintable(why));
    }
    QCOMPARE(kest.received_reports(), sent);
}

QTEST_GUILESS_MAIN(TestTransferTiming)
#include "test_transfer_timing.moc"
