// The worker among several simulated units on one bus: the window's search
// takes the first, a choice by path opens no other unit, a choice by serial
// asks each other unit one query and nothing more, also when the chosen unit
// restarts into update mode and is searched for again.

#include "platform/bus.h"
#include "platform/clock.h"
#include "sim/simulated_bench.h"
#include "tests/support/running_worker.h"

#include <QtTest>

namespace {

constexpr uint8_t kQuery = 0x0C;
constexpr uint8_t kEnterBootloader = 0x18;

std::shared_ptr<sim::SimulatedBench> bench()
{
    std::string error;
    std::vector<std::shared_ptr<sim::SimulatedKest>> kests;
    const char *const units[] = {"bootloader,serial=000000000000000A", "app-1.3,serial=000000000000000B,restart=0",
                                 "current,serial=000000000000000C"};
    for (unsigned i = 0; i < 3; ++i)
        kests.push_back(std::make_shared<sim::SimulatedKest>(*sim::parse_config(units[i], &error), "", i));
    return std::make_shared<sim::SimulatedBench>(std::move(kests));
}

// The commands the unit received, in order.
QList<int> commands(const sim::SimulatedKest &kest)
{
    QList<int> received;
    for (const sim::Report &report : kest.received_reports())
        received << report[1];
    return received;
}

} // namespace

class DeviceChoiceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { platform::set_clock_speed(20); }

    void the_chosen_unit_alone_is_driven_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("driven");           // the unit that gets the worker's road
        QTest::addColumn<int>("others_queried");   // times each other unit got the query
        QTest::newRow("the window: the first") << int(DeviceChoice::Kind::First) << 0 << 0;
        QTest::newRow("by path") << int(DeviceChoice::Kind::Path) << 1 << 0;
        QTest::newRow("by serial, across the restart") << int(DeviceChoice::Kind::Serial) << 1 << 1;
    }

    void the_chosen_unit_alone_is_driven()
    {
        QFETCH(int, kind);
        QFETCH(int, driven);
        QFETCH(int, others_queried);
        const auto units = bench();
        RunningWorker running(units);
        DeviceChoice choice;
        choice.kind = DeviceChoice::Kind(kind);
        choice.path = QString::fromStdU16String(units->kests()[1]->present_interfaces().front());
        choice.serial = QStringLiteral("000000000000000B");
        running.worker.choose(choice);
        running.start();

        const sim::SimulatedKest &chosen = *units->kests()[driven];
        if (driven == 1) {
            // Switched to update mode, restarted, found again and queried there.
            QVERIFY(QTest::qWaitFor([&] {
                const QList<int> received = commands(chosen);
                const int enter = received.indexOf(kEnterBootloader);
                return enter >= 0 && received.lastIndexOf(kQuery) > enter;
            }, 20000));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return commands(chosen).size() >= 2; }, 20000));
        }
        running.stop();

        for (int unit = 0; unit < 3; ++unit) {
            if (unit == driven)
                continue;
            QList<int> expected;
            for (int i = 0; i < others_queried; ++i)
                expected << kQuery;
            QCOMPARE(commands(*units->kests()[unit]), expected);
        }
    }
};

QTEST_GUILESS_MAIN(DeviceChoiceTest)
#include "test_device_choice.moc"
