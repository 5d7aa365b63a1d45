// The worker among several simulated units on one bus: the window's search
// takes the first, a choice by path opens no other unit, a choice by serial
// asks each other unit one query and nothing more, also when the chosen unit
// restarts into update mode and is searched for again. Across that restart
// the unit is followed by its serial, or, when its update mode shows none,
// as the one unit that appeared meanwhile; never by a guess.

#include "platform/bus.h"
#include "platform/clock.h"
#include "sim/simulated_bench.h"
#include "tests/support/interposed_link.h"
#include "tests/support/running_worker.h"
#include "worker/unit_claims.h"

#include <QtTest>

#include <mutex>
#include <optional>

namespace {

constexpr uint8_t kQuery = 0x0C;
constexpr uint8_t kEnterBootloader = 0x18;

std::shared_ptr<sim::SimulatedBench> bench(const QStringList &units = {"bootloader,serial=000000000000000A",
                                                                       "app-1.3,serial=000000000000000B,restart=0",
                                                                       "current,serial=000000000000000C"})
{
    std::string error;
    std::vector<std::shared_ptr<sim::SimulatedKest>> kests;
    for (int i = 0; i < units.size(); ++i) {
        const std::optional<sim::Config> config = sim::parse_config(units[i].toStdString(), &error, i + 1);
        if (!config)
            qFatal("%s", error.c_str());
        kests.push_back(std::make_shared<sim::SimulatedKest>(*config, "", unsigned(i)));
    }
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

// Plugs `newcomer` in once `restarting` has been told to switch, on the
// worker's thread as its next search lists the bus: the newcomer is there
// when the restarted unit is looked for, and was not when it left.
class PlugsInDuringRestart : public InterposedLink {
public:
    PlugsInDuringRestart(std::shared_ptr<sim::SimulatedBench> units, int restarting, int newcomer)
        : InterposedLink(units), units(std::move(units)), restarting(restarting), newcomer(newcomer)
    {
    }

    std::vector<std::u16string> present_interfaces() override
    {
        const std::shared_ptr<sim::SimulatedKest> &unit = units->kests()[newcomer];
        if (!unit->present() && commands(*units->kests()[restarting]).contains(kEnterBootloader))
            unit->plug_in();
        return InterposedLink::present_interfaces();
    }

protected:
    std::unique_ptr<platform::HidConnection> interpose(std::unique_ptr<platform::HidConnection> connection) override
    {
        return connection;
    }

private:
    const std::shared_ptr<sim::SimulatedBench> units;
    const int restarting;
    const int newcomer;
};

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

    // Windows lists the interfaces of Kest I seen before and gone since
    // (g): the window's search tries each as it goes by, takes the first unit
    // that is there, and tells the user nothing of the others.
    void interfaces_of_units_gone_are_passed_by_in_the_window_s_search_data()
    {
        QTest::addColumn<QString>("layout");   // g: gone; A, B: up to date, plugged in
        QTest::newRow("gone before one") << "g A";
        QTest::newRow("gone after one") << "A g";
        QTest::newRow("gone before, between and after two") << "g A g B g";
        QTest::newRow("only gone") << "g g";
    }

    void interfaces_of_units_gone_are_passed_by_in_the_window_s_search()
    {
        QFETCH(QString, layout);
        QStringList units;
        int first_present = -1;
        int gone_before = 0;
        const QStringList items = layout.split(' ');
        for (int i = 0; i < items.size(); ++i) {
            if (items[i] == QLatin1String("g")) {
                units << QStringLiteral("app-1.3,gone");
                gone_before += first_present < 0 ? 1 : 0;
                continue;
            }
            units << QStringLiteral("current,serial=00000000000000") + QString(items[i]).repeated(2);
            if (first_present < 0)
                first_present = i;
        }
        const auto bus = bench(units);
        RunningWorker running(bus);
        running.start();
        if (first_present >= 0)
            QVERIFY(QTest::qWaitFor([&] { return running.events.logs().size() >= 3; }, 20000));
        else
            QVERIFY(QTest::qWaitFor([&] { return running.debug.count("device NOT FOUND") >= 3; }, 20000));
        running.stop();

        const QString serial_line =
            QString::fromUtf8("Numéro de série : 00000000000000") + QString(items.value(first_present)).repeated(2);
        const QStringList up_to_date = {WorkerEvents::log(QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v1.4)")),
                                        WorkerEvents::log(serial_line),
                                        WorkerEvents::log(QString::fromUtf8("Votre Velandrix est à jour"))};
        QCOMPARE(running.events.all(), first_present >= 0 ? up_to_date : QStringList());
        for (int unit = 0; unit < units.size(); ++unit)
            QCOMPARE(commands(*bus->kests()[unit]).isEmpty(), unit != first_present);
        // Each one gone is tried before the unit is found, as a failed open.
        int failed_opens = 0;
        for (const QString &line : running.debug.texts())
            failed_opens += line.startsWith(QStringLiteral("    Can't to open device ")) ? 1 : 0;
        if (first_present >= 0)
            QCOMPARE(failed_opens, gone_before);
        else
            QVERIFY(failed_opens >= items.size());
    }

    // Two workers of one process, as update --all runs them: each takes its
    // unit by path, switches it, follows it across both restarts while the
    // other does the same, and updates it.
    void two_workers_side_by_side()
    {
        const auto units = bench({"app-1.3,serial=000000000000000A,restart=0",
                                  "app-1.3,serial=000000000000000B,restart=0", "current"});
        units->kests()[2]->unplug();
        RunningWorker first(units);
        QCommUsb second_worker;
        WorkerEvents second_events{second_worker};
        const auto claims = std::make_shared<UnitClaims>();
        QCommUsb *const workers[] = {&first.worker, &second_worker};
        const WorkerEvents *const events[] = {&first.events, &second_events};
        for (int unit = 0; unit < 2; ++unit) {
            DeviceChoice choice;
            choice.kind = DeviceChoice::Kind::Path;
            choice.path = QString::fromStdU16String(units->kests()[unit]->present_interfaces().front());
            workers[unit]->choose(choice);
            workers[unit]->share_claims(claims);
        }
        first.start();
        second_worker.start();
        for (int unit = 0; unit < 2; ++unit) {
            QVERIFY2(events[unit]->wait_for_status(0, UI_REFRESH_READY, 20000) >= 0,
                     qPrintable(events[unit]->describe(0)));
            workers[unit]->update_request = 1;
        }
        for (int unit = 0; unit < 2; ++unit) {
            QVERIFY2(QTest::qWaitFor([&] { return events[unit]->outcomes().contains(UPDATE_OUTCOME_UP_TO_DATE); },
                                     20000),
                     qPrintable(events[unit]->describe(0)));
        }
        second_worker.stop();
        first.stop();
        for (int unit = 0; unit < 2; ++unit) {
            QCOMPARE(events[unit]->outcomes().count(UPDATE_OUTCOME_UPDATED), 1);
            QVERIFY(units->kests()[unit]->validity_mark());
            QVERIFY(!units->kests()[unit]->in_bootloader());
            QCOMPARE(commands(*units->kests()[unit]).count(kEnterBootloader), 1);
        }
    }

    // B (app 1.3) is switched to update mode; while it restarts, the
    // newcomer C may be plugged in (back at once, as B is). A, when
    // present, sat there all along.
    void a_restarted_unit_is_followed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("unit_a");     // empty: not plugged in
        QTest::addColumn<QString>("b_options");
        QTest::addColumn<QString>("newcomer");   // empty: none comes
        QTest::addColumn<int>("refused_as");     // units several appeared as; 0: B is offered the update
        QTest::addColumn<int>("a_queried");

        const QString no_serial_in_update_mode = QStringLiteral(",bootloader-serial=0000000000000000");
        QTest::newRow("no choice, by its serial; a newcomer with its own")
            << int(DeviceChoice::Kind::Only) << QString() << QString() << "bootloader,serial=000000000000000C,restart=0"
            << 0 << 0;
        QTest::newRow("no choice, no serial in update mode, the only one that appeared")
            << int(DeviceChoice::Kind::Only) << QString() << no_serial_in_update_mode << QString() << 0 << 0;
        QTest::newRow("by serial, none in update mode, beside a unit that shows none either")
            << int(DeviceChoice::Kind::Serial) << "bootloader,serial=FFFFFFFFFFFFFFFF" << no_serial_in_update_mode
            << QString() << 0 << 1;
        QTest::newRow("no choice, no serial in update mode, and a newcomer without one")
            << int(DeviceChoice::Kind::Only) << QString() << no_serial_in_update_mode
            << "blank,serial=0000000000000000,restart=0" << 2 << 0;
    }

    void a_restarted_unit_is_followed()
    {
        QFETCH(int, kind);
        QFETCH(QString, unit_a);
        QFETCH(QString, b_options);
        QFETCH(QString, newcomer);
        QFETCH(int, refused_as);
        QFETCH(int, a_queried);

        const auto units = bench({unit_a.isEmpty() ? QStringLiteral("bootloader") : unit_a,
                                  "app-1.3,serial=000000000000000B,restart=0" + b_options,
                                  newcomer.isEmpty() ? QStringLiteral("current") : newcomer});
        if (unit_a.isEmpty())
            units->kests()[0]->unplug();
        units->kests()[2]->unplug();
        RunningWorker running(newcomer.isEmpty() ? std::shared_ptr<platform::HidBackend>(units)
                                                 : std::make_shared<PlugsInDuringRestart>(units, 1, 2));
        DeviceChoice choice;
        choice.kind = DeviceChoice::Kind(kind);
        choice.serial = QStringLiteral("000000000000000B");
        running.worker.choose(choice);
        std::optional<ChoiceRefusal> refused;
        std::mutex refused_mutex;
        connect(&running.worker, &QCommUsb::signal_choice_refused, this, [&](const ChoiceRefusal &refusal) {
            std::lock_guard<std::mutex> lock(refused_mutex);
            refused = refusal;
        }, Qt::DirectConnection);
        running.start();

        if (refused_as == 0) {
            QVERIFY2(running.events.wait_for_status(0, UI_REFRESH_READY, 20000) >= 0,
                     qPrintable(running.events.describe(0)));
            QVERIFY(units->kests()[1]->in_bootloader());
        } else {
            QVERIFY(running.worker.wait(20000));
        }
        running.stop();
        {
            std::lock_guard<std::mutex> lock(refused_mutex);
            const std::optional<ChoiceRefusal> expected =
                refused_as == 0 ? std::nullopt
                                : std::make_optional(ChoiceRefusal{ChoiceRefusal::Reason::SeveralAppeared, refused_as,
                                                                   QString()});
            QVERIFY(refused == expected);
        }
        QCOMPARE(commands(*units->kests()[0]), QList<int>() << QVector<int>(a_queried, kQuery).toList());
        QCOMPARE(commands(*units->kests()[2]), newcomer.isEmpty() ? QList<int>() : QList<int>{kQuery});
    }
};

QTEST_GUILESS_MAIN(DeviceChoiceTest)
#include "test_device_choice.moc"
