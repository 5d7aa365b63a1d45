// Faults at every step of the update: the run stops at the faulty frame with
// that step's message, sends nothing more, and a second request on the same
// device then installs the image.

#include "expected_update.h"
#include "faulty_link.h"
#include "traffic_checks.h"
#include "worker_session.h"

#include "firmware/firmware_image.h"
#include "platform/clock.h"
#include "sim/simulated_kest.h"
#include "tests/support/strict_layer.h"

#include <QLoggingCategory>
#include <QtTest>

#include <random>

using namespace e2e;

namespace {

constexpr int kRandomRuns = 200;

// One fault scenario. The device options are appended to the simulator's configuration, FaultyLink
// applies link_fault, and end gives the frame and outcome the first run must reach. Both the data
// rows and the random draws build these cases.
struct CampaignCase {
    QString faults;   // the simulated device's own fault options
    LinkFault link_fault;
    RunEnd end;
    // Decides whether run_case starts the second run with run_update or confirm_update. It also
    // decides whether check_traffic lets 0x18 commands and probes through between the runs.
    bool reconnects = false;   // the device left the bus and came back

    // Builds the label for a failing random run from the device options and, when a link fault is
    // set, its occurrence, command and address, e.g. " link fault at report 2 of command
    // 0x07@0x2000".
    QString describe() const
    {
        QString text = faults;
        if (link_fault.kind != LinkFault::Kind::None)
            text += QStringLiteral(" link fault at report %1 of command 0x%2@0x%3")
                        .arg(link_fault.occurrence)
                        .arg(link_fault.command, 2, 16, QLatin1Char('0'))
                        .arg(link_fault.address, 4, 16, QLatin1Char('0'));
        return text;
    }
};

// The lists are joined with " | " so that each of got and expected stays on a single line of the
// failure message.
QString differs(const char *what, const QStringList &got, const QStringList &expected)
{
    return QStringLiteral("%1\n   got: %2\nexpected: %3").arg(what, got.join(" | "), expected.join(" | "));
}

// Builds the same message for integer sequences such as progress values. Each element is read as
// int, so Values must iterate over values convertible to int.
template <class Values>
QString differs_in(const char *what, const Values &got, const Values &expected)
{
    QStringList g, e;
    for (int v : got)
        g << QString::number(v);
    for (int v : expected)
        e << QString::number(v);
    return differs(what, g, e);
}

// The run's lines and progress values, as the expectation says.
QString check_run(const WorkerEvents &events, const UpdateRun &run, const RunEnd &end, const char *which)
{
    // Checked before finished, so a run that never started is named as such rather than as a hang.
    if (!run.offered)
        return QStringLiteral("%1 run: the update was never offered").arg(which);
    // Printing what the worker emitted from run.first on helps tell a hang from an unexpected
    // path.
    if (!run.finished)
        return QStringLiteral("%1 run: no end within %2 ms; the worker said: %3")
            .arg(which).arg(kPatienceMs).arg(events.describe(run.first));
    const QStringList log = events.logs(run.first, run.end);
    if (log != expected_log(end))
        return differs(which, log, expected_log(end));
    // The progress range reaches one event further than the log range, so the value at the run's
    // end event is compared too.
    const QVector<int> progress = events.progress(run.first, run.end + 1);
    if (progress != expected_progress(end))
        return differs_in(which, progress, expected_progress(end));
    return {};
}

// What the host sent: the first run up to its faulty frame, then (after a
// reconnection, only the update-mode activation) the whole second run.
QString check_traffic(const std::vector<Report> &written, const CampaignCase &c)
{
    QString problem;
    // This runs on every written report, queries included, before without_queries drops them.
    if (!all_slotted(written, &problem))
        return problem;
    const std::vector<Report> frames = without_queries(written);
    // A successful first run must send the whole table. A failing one stops at its faulty frame,
    // so a fault at frame 5 expects frames 0 to 5, six in all.
    const int first_run = run_succeeds(c.end) ? kUpdateFrames : c.end.frame + 1;
    if (!matches_update(frames, 0, first_run, &problem))
        return "first run: " + problem;
    // With a successful first run there is no second run, so nothing may follow the table.
    if (run_succeeds(c.end)) {
        if (frames.size() != size_t(kUpdateFrames))
            return QStringLiteral("%1 frames after the restart").arg(frames.size() - kUpdateFrames);
        return {};
    }
    // The second run begins at the next 0x04 command at or after the point where the first run
    // stopped.
    const int second_run = find_command(frames, 0x04, size_t(first_run));
    if (second_run < 0)
        return QStringLiteral("no second run");
    // Frames between the runs are allowed only for a reconnected device, and only 0x18 commands or
    // probes. Any other frame is reported with its bytes.
    for (int i = first_run; i < second_run; ++i) {
        const bool activation = frames[i][1] == 0x18 || is_probe(frames[i]);
        if (!c.reconnects || !activation)
            return "after the failure: " + hex_report(frames[i]);
    }
    // The second run must be the full table from its start, and nothing may follow it.
    if (!matches_update(frames, size_t(second_run), kUpdateFrames, &problem))
        return "second run: " + problem;
    if (frames.size() != size_t(second_run + kUpdateFrames))
        return QStringLiteral("%1 frames after the second run").arg(frames.size() - second_run - kUpdateFrames);
    return {};
}

// Empty when every invariant held; otherwise the first one broken.
QString run_case(const CampaignCase &c)
{
    std::string error;
    const QString options = c.faults.isEmpty() ? QString() : "," + c.faults;
    // Every case starts from a device in its bootloader with restart=20, and the case's options
    // follow after a comma. A malformed option string becomes the case's problem.
    const auto config = sim::parse_config(("bootloader,restart=20" + options).toStdString(), &error);
    if (!config)
        return QString::fromStdString(error);
    auto device = std::make_shared<sim::SimulatedKest>(*config);
    // The worker talks to the link, which forwards to the device. The link's written_reports is
    // what check_traffic inspects.
    auto link = std::make_shared<FaultyLink>(device, c.link_fault);

    WorkerSession session(link);
    const UpdateRun first = session.run_update(0);
    QString problem = check_run(session.events(), first, c.end, "first");
    // A second run happens only when the first was meant to fail and matched that. A reconnected
    // device is awaited from the event after the first run's end; a device still attached is
    // confirmed again on its open connection.
    if (problem.isEmpty() && !run_succeeds(c.end)) {
        const UpdateRun second = c.reconnects ? session.run_update(first.end + 1) : session.confirm_update();
        // A default RunEnd is the successful ending, the same value test_update_traffic uses as
        // success.
        problem = check_run(session.events(), second, RunEnd{}, "second");
    }
    // The session is stopped before any return, so no worker outlives its case. Run problems are
    // reported ahead of traffic problems.
    session.stop();
    if (!problem.isEmpty())
        return problem;
    problem = check_traffic(link->written_reports(), c);
    if (!problem.isEmpty())
        return problem;

    // The flash from kAreaStart to kAreaEnd must equal the image byte for byte; the first
    // differing address is reported.
    const sim::Flash flash = device->flash();
    for (uint32_t a = kAreaStart; a < kAreaEnd; ++a) {
        if (flash[a] != firmware_image[a])
            return QStringLiteral("flash differs from the image at 0x%1").arg(a, 4, 16, QLatin1Char('0'));
    }
    if (!device->validity_mark())
        return QStringLiteral("the validity mark is not set");
    return {};
}

// Index 0 gives kAreaStart, and each further index adds one kBlockSize.
uint32_t block(int index)
{
    return kAreaStart + static_cast<uint32_t>(index) * kBlockSize;
}

// Prints at least four zero-padded hex digits, so 0x200 becomes 0x0200. This is the form the
// simulator's option text uses.
QString hex(uint32_t address)
{
    return QStringLiteral("0x%1").arg(address, 4, 16, QLatin1Char('0'));
}

// The simulated device's fault on a command, and where the run then ends.
CampaignCase device_fault(const QString &kind, const QString &command, std::optional<uint32_t> address)
{
    // Unplug on program at 0x5000 gives "unplug=program@0x5000". Only unplug counts as the device
    // leaving the bus.
    CampaignCase c;
    c.faults = kind + "=" + command + (address ? "@" + hex(*address) : QString());
    c.reconnects = kind == QLatin1String("unplug");
    // Each command maps to the frame where its fault ends the run. A program fault with no address
    // falls on the first block's write.
    if (command == QLatin1String("erase"))
        c.end.frame = kEraseAt;
    else if (command == QLatin1String("program"))
        c.end.frame = write_frame_at(address.value_or(kAreaStart));
    else if (command == QLatin1String("complete"))
        c.end.frame = kCompleteAt;
    else if (command == QLatin1String("get"))
        // The blank check is the first read of 0x2000.
        c.end.frame = !address || *address == kAreaStart ? kBlankCheckAt : verify_frame_at(*address);
    else if (command == QLatin1String("sign"))
        c.end.frame = kSignAt;
    else
        c.end.frame = kResetAt;   // a lost restart frame is no failure
    // When the chosen end still counts as success, as the restart case does, reconnects is
    // cleared. check_traffic then expects nothing after the table.
    if (run_succeeds(c.end))
        c.reconnects = false;
    return c;
}

CampaignCase corrupted_block(uint32_t address)
{
    CampaignCase c;
    c.faults = "corrupt=" + hex(address);
    // The run must end at the verify frame of the corrupted block.
    c.end = {verify_frame_at(address), true};
    return c;
}

CampaignCase failing_erase()
{
    CampaignCase c;
    c.faults = QStringLiteral("erase-fails");
    // An erase the device reports as not done ends the run at the blank check frame.
    c.end = {kBlankCheckAt, true};
    return c;
}

// The verify of 0x2000 is the second read of that block: only the link can
// single it out.
CampaignCase first_verify_fault(LinkFault::Kind kind)
{
    CampaignCase c;
    // The link fault targets the 2nd report of command 0x07 at kAreaStart.
    c.link_fault = {kind, 0x07, kAreaStart, 2};
    c.end.frame = kFirstVerifyAt;
    c.reconnects = kind == LinkFault::Kind::Unplug;
    return c;
}

// Device faults are drawn in half the cases (picks 0 and 1), corrupted blocks in a quarter, and
// failing erases in the rest.
CampaignCase random_case(std::mt19937 &random)
{
    static const QStringList commands = {"erase", "program", "complete", "get", "sign", "reset"};
    // pick is deterministic for a given seed, so a reported seed replays the same cases.
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    switch (pick(4)) {
    case 0:
    case 1: {
        const QString kind = pick(2) ? QStringLiteral("unplug") : QStringLiteral("mute");
        const QString command = commands[pick(commands.size())];
        std::optional<uint32_t> address;
        // Program and get faults name a random block three times in four. Otherwise the address is
        // left out, and device_fault falls back to the first block's frames.
        if ((command == "program" || command == "get") && pick(4) != 0)
            address = block(pick(kBlocks));
        return device_fault(kind, command, address);
    }
    case 2:
        return corrupted_block(block(pick(kBlocks)));
    default:
        return failing_erase();
    }
}

} // namespace

// Registers the struct so that QTest data columns can carry it.
Q_DECLARE_METATYPE(CampaignCase)

class FaultCampaignTest : public QObject {
    Q_OBJECT

    StrictLayer strict_layer;

private slots:
    void initTestCase()
    {
        // Every case runs on the platform clock at kFastClock.
        platform::set_clock_speed(kFastClock);
        // Thousands of debug lines from the worker and the transport; the warnings stay.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    }

    // After each test function, the strict layer must not have given up any endless wait.
    void cleanup() { QCOMPARE(strict_layer.endless_waits_given_up(), 0); }

    void fault_at_each_step_data()
    {
        // Each row pairs a case with the last log line its first run must end on.
        QTest::addColumn<CampaignCase>("fault");
        QTest::addColumn<QString>("message");
        auto row = [](const char *name, const CampaignCase &c, const char *message) {
            QTest::newRow(name) << c << QString::fromUtf8(message);
        };
        const auto none = std::nullopt;
        row("erase unplugged", device_fault("unplug", "erase", none), "Echec de l'effacement.");
        row("erase muted", device_fault("mute", "erase", none), "Echec de l'effacement.");
        row("erase not done", failing_erase(), "Echec de l'effacement.");
        row("blank check unplugged", device_fault("unplug", "get", kAreaStart), "Echec de l'effacement.");
        row("blank check muted", device_fault("mute", "get", kAreaStart), "Echec de l'effacement.");
        row("first write unplugged", device_fault("unplug", "program", kAreaStart),
            "Erreur d'écriture à l'adresse 0x2000");
        row("first write muted", device_fault("mute", "program", kAreaStart), "Erreur d'écriture à l'adresse 0x2000");
        row("middle write unplugged", device_fault("unplug", "program", 0x5000u),
            "Erreur d'écriture à l'adresse 0x5000");
        row("middle write muted", device_fault("mute", "program", 0x5000u), "Erreur d'écriture à l'adresse 0x5000");
        row("last write unplugged", device_fault("unplug", "program", 0x7FE0u),
            "Erreur d'écriture à l'adresse 0x7FE0");
        row("last write muted", device_fault("mute", "program", 0x7FE0u), "Erreur d'écriture à l'adresse 0x7FE0");
        row("close unplugged", device_fault("unplug", "complete", none), "Erreur d'écriture");
        row("close muted", device_fault("mute", "complete", none), "Erreur d'écriture");
        row("first verify unplugged", first_verify_fault(LinkFault::Kind::Unplug),
            "Erreur de relecture à l'adresse 0x2000");
        row("first verify muted", first_verify_fault(LinkFault::Kind::Mute), "Erreur de relecture à l'adresse 0x2000");
        row("last verify unplugged", device_fault("unplug", "get", 0x7FE0u), "Erreur de relecture à l'adresse 0x7FE0");
        row("last verify muted", device_fault("mute", "get", 0x7FE0u), "Erreur de relecture à l'adresse 0x7FE0");
        row("first block corrupted", corrupted_block(kAreaStart), "Erreur de lecture à l'adresse 0x2000");
        row("middle block corrupted", corrupted_block(0x5000), "Erreur de lecture à l'adresse 0x5000");
        row("last block corrupted", corrupted_block(0x7FE0), "Erreur de lecture à l'adresse 0x7FE0");
        row("sign unplugged", device_fault("unplug", "sign", none), "Echec de la mise à jour");
        row("sign muted", device_fault("mute", "sign", none), "Echec de la mise à jour");
        // A lost restart still ends with the restart line, because device_fault treats it as a
        // success.
        row("restart unplugged", device_fault("unplug", "reset", none), "Redemarrage en cours...");
        row("restart muted", device_fault("mute", "reset", none), "Redemarrage en cours...");
    }

    void fault_at_each_step()
    {
        QFETCH(CampaignCase, fault);
        QFETCH(QString, message);
        // The row's own wording pins the expectation that the checks derive.
        QCOMPARE(expected_log(fault.end).last(), message);
        const QString problem = run_case(fault);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void random_faults()
    {
        const QByteArray given = qgetenv("VELANDRIX_CAMPAIGN_SEED");
        // The seed comes from VELANDRIX_CAMPAIGN_SEED when that is set, otherwise from
        // std::random_device. It is printed so a failing campaign can be run again.
        const unsigned seed = given.isEmpty() ? std::random_device{}() : given.toUInt();
        qInfo("fault campaign seed %u (VELANDRIX_CAMPAIGN_SEED=%u repeats it)", seed, seed);
        std::mt19937 random(seed);
        for (int i = 0; i < kRandomRuns; ++i) {
            const CampaignCase c = random_case(random);
            const QString problem = run_case(c);
            // Stops at the first failing case and names the seed, the run index and the case.
            if (!problem.isEmpty())
                QFAIL(qPrintable(QStringLiteral("seed %1, run %2 (%3): %4").arg(seed).arg(i).arg(c.describe(), problem)));
        }
    }
};

// Runs the test without a GUI application.
QTEST_GUILESS_MAIN(FaultCampaignTest)
#include "test_fault_campaign.moc"
