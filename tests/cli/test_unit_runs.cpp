// The updates of several units in one process, as update --all and
// --station hold them, driven in this process: Ctrl-C asks every unit to
// stop before it waits for any, so that slow stops add up to one, not to
// one after the other.

#include "app/cli/json_output.h"
#include "app/cli/unit_runs.h"
#include "platform/bus.h"
#include "sim/simulated_bench.h"
#include "tests/support/interposed_link.h"
#include "tests/support/test_hooks.h"

#include <QRegularExpression>

#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

constexpr uint8_t kErase = 0x04;
constexpr int kUnits = 4;
// Within the command's patience for one stop, but four of them one after
// the other would take several times as long as all four side by side.
constexpr platform::Micros kSlowStopUs = 60 * 1000;

// What happened, in order, across the units: a cancellation that reached a
// unit's pending transfer ("asked <path>"), a unit's result ("ended <label>").
class Happenings {
public:
    void add(const QString &what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen << what;
    }
    QStringList all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.clear();
    }

private:
    mutable std::mutex mutex;
    QStringList seen;
};

class SeesCancellations : public InterposedConnection {
public:
    SeesCancellations(std::unique_ptr<platform::HidConnection> device, QString path, Happenings &happenings)
        : InterposedConnection(std::move(device)), path(std::move(path)), happenings(happenings)
    {
    }

    bool abort(platform::IoCompletion *operation) override
    {
        happenings.add(QStringLiteral("asked ") + path);
        return InterposedConnection::abort(operation);
    }

private:
    const QString path;
    Happenings &happenings;
};

// The units on the bus, each connection opened on them seeing its cancellations.
class CancellationsSeen : public platform::HidBackend {
public:
    CancellationsSeen(std::shared_ptr<platform::HidBackend> units, Happenings &happenings)
        : units(std::move(units)), happenings(happenings)
    {
    }

    std::vector<std::u16string> present_interfaces() override { return units->present_interfaces(); }
    std::unique_ptr<platform::HidConnection> open(const std::u16string &path) override
    {
        std::unique_ptr<platform::HidConnection> connection = units->open(path);
        if (!connection)
            return nullptr;
        return std::make_unique<SeesCancellations>(std::move(connection), QString::fromStdU16String(path), happenings);
    }
    bool presents_real_hardware() const override { return false; }

private:
    const std::shared_ptr<platform::HidBackend> units;
    Happenings &happenings;
};

bool received_erase(const sim::SimulatedKest &kest)
{
    for (const sim::Report &report : kest.received_reports()) {
        if (report[1] == kErase)
            return true;
    }
    return false;
}

} // namespace

class UnitRunsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        platform::install_backend(nullptr);
        platform::test_hooks::delay_cancellations(0);
    }

    void ctrl_c_asks_every_unit_before_waiting_for_any();
};

void UnitRunsTest::ctrl_c_asks_every_unit_before_waiting_for_any()
{
    std::vector<std::shared_ptr<sim::SimulatedKest>> kests;
    QStringList paths;
    QStringList serials;
    std::string error;
    for (int unit = 0; unit < kUnits; ++unit) {
        serials << QStringLiteral("00000000000000B%1").arg(unit);
        // The unit never takes the erase: its worker waits on the write.
        const auto config = sim::parse_config(("bootloader,mute=erase,serial=" + serials.last()).toStdString(), &error);
        QVERIFY2(config, error.c_str());
        kests.push_back(std::make_shared<sim::SimulatedKest>(*config, "", unsigned(unit)));
        paths << QString::fromStdU16String(kests.back()->present_interfaces().front());
    }
    Happenings happenings;
    platform::install_backend(
        std::make_shared<CancellationsSeen>(std::make_shared<sim::SimulatedBench>(kests), happenings));
    platform::test_hooks::delay_cancellations(kSlowStopUs);

    std::FILE *const shown = std::tmpfile();
    QVERIFY(shown);
    {
        JsonOutput output(shown);
        UnitRuns runs(output, 60000);
        connect(&runs, &UnitRuns::unit_ended, this, [&](const QString &label, CommandResult result) {
            happenings.add(QStringLiteral("ended ") + label);
            QCOMPARE(result, CommandResult::Interrupted);
        });
        for (int unit = 0; unit < kUnits; ++unit)
            runs.start(paths[unit], UnitLabel::of(paths[unit], serials[unit], true));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::all_of(kests.begin(), kests.end(), [](const auto &kest) { return received_erase(*kest); }) &&
                       platform::pending_transfers() >= kUnits;
            },
            20000));

        happenings.clear();
        runs.interrupt();
        QCOMPARE(runs.running(), 0);
        const QStringList order = happenings.all();
        // Every unit asked to stop before any result: a stop that waited
        // for its unit before asking the next would have a result between
        // two units' asks. (A stop repeats its ask until its unit is gone.)
        const int first_result = int(order.indexOf(QRegularExpression(QStringLiteral("ended .*"))));
        QVERIFY2(first_result >= 0, qPrintable(order.join(", ")));
        for (const QString &path : paths) {
            const int asked = int(order.indexOf(QStringLiteral("asked ") + path));
            QVERIFY2(asked >= 0 && asked < first_result, qPrintable(order.join(", ")));
        }
        for (const QString &serial : serials)
            QCOMPARE(order.count(QStringLiteral("ended ") + serial), 1);
    }
    std::fclose(shown);
}

QTEST_GUILESS_MAIN(UnitRunsTest)
#include "test_unit_runs.moc"
