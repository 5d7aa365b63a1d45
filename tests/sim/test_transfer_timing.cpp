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
    QTest::addColumn<QList<int>>("expected_ms");
    const auto bytes = [](std::initializer_list<uint8_t> list) {
        return QByteArray(reinterpret_cast<const char *>(list.begin()), int(list.size()));
    };
    QTest::newRow("query: out and back") << bytes({BL_CMD_QUERY_INFO}) << QList<int>{2};
    QTest::newRow("program: out only") << bytes({BL_CMD_PROGRAM, BL_CMD_PROGRAM}) << QList<int>{1, 1};
    QTest::newRow("erase then get waits for the erase")
        << bytes({BL_CMD_ERASE, BL_CMD_GET_DATA}) << QList<int>{1, 21};
    QTest::newRow("erase then program") << bytes({BL_CMD_ERASE, BL_CMD_PROGRAM, BL_CMD_GET_DATA})
                                        << QList<int>{1, 20, 2};
    QTest::newRow("erase, busy over by the third")
        << bytes({BL_CMD_ERASE, BL_CMD_SIGN, BL_CMD_SIGN}) << QList<int>{1, 20, 1};
}

void TestTransferTiming::exchange_times()
{
    QFETCH(QByteArray, commands);
    QFETCH(QList<int>, expected_ms);
    std::vector<Report> reports;
    for (char command : commands)
        reports.push_back(command == char(BL_CMD_GET_DATA) ? get_request(0x2000, 32) : report(uint8_t(command)));
    const auto times = sim::modelled_exchange_times(reports, full_speed);
    QList<int> actual_ms;
    for (Micros t : times)
        actual_ms.append(int(t / ms));
    QCOMPARE(actual_ms, expected_ms);
    Micros sum = 0;
    for (Micros t : times)
        sum += t;
    QCOMPARE(sim::modelled_total_time(reports, full_speed), sum);
}

void TestTransferTiming::whole_update_floor()
{
    // 1 + 21 (blank check after the erase) + 768 writes + 1 + 768 reads of 2 + 1 + 1.
    QCOMPARE(sim::modelled_total_time(update_traffic(), full_speed), Micros(2329 * ms));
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
    const Micros first_start = platform::now_us();
    Micros modelled_end = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        Recorder written;
        QVERIFY(connection->start_write(sent[i].data(), 65, &written));
        QVERIFY(!written.done());   // timed: completes later, on the adapter's thread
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
        // Host delays add up, so compare from the start of the sequence.
        modelled_end += modelled[i];
        const Micros ended = end - first_start;
        const QString why = QString("report %1 ended at %2 us, modelled %3 us").arg(i).arg(ended).arg(modelled_end);
        QVERIFY2(ended >= modelled_end, qPrintable(why));
        // Loose: other processes share the cores, and sanitizer builds are slow.
        QVERIFY2(ended <= 2 * modelled_end + 50 * ms, qPrintable(why));
    }
    QCOMPARE(kest.received_reports(), sent);
}

QTEST_GUILESS_MAIN(TestTransferTiming)
#include "test_transfer_timing.moc"
