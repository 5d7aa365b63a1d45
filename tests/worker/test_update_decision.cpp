// What the worker offers a freshly identified Kest I: refusal, up to date,
// a request to switch, the instructions, or the update.

#include "firmware/firmware_image.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "tests/support/strict_layer.h"
#include "tests/support/running_worker.h"
#include "tests/worker/support/scripted_kest.h"

#include <QtTest>

#include <atomic>

using namespace testing_kest;

Q_DECLARE_METATYPE(QList<Frame>)

namespace {

constexpr double CLOCK_SPEED = 50;
constexpr int WAIT_MS = 10000;

const Frame PROBE = frame_of({0x07, 0x00, 0x20, 0x00, 0x00, 0x20});
const Frame ENTER_BOOTLOADER = frame_of({0x18});
const Frame QUERY = frame_of({0x0C});

QString log(const char *line)
{
    return WorkerEvents::log(QString::fromUtf8(line));
}

const QString READY = WorkerEvents::status(UI_REFRESH_READY);
const QString INVITATION = log("Cliquez sur UPDATE pour installer la mise à jour du firmware v1.4");
// After the invitation, for a unit in update mode without firmware.
const QString UNFINISHED =
    log("Aucun firmware sur ce Velandrix : une mise à jour précédente ne s'est pas terminée, celle-ci la termine");
const QString UP_TO_DATE = log("Votre Velandrix est à jour");
const QString SERIAL = log("Numéro de série : 0A1B2C3D4E5F6007");
const QString STANDIN_REFUSED = log("Firmware de démonstration : mise à jour impossible sur un Velandrix réel");
const QStringList INSTRUCTIONS = {
    log("Activez le mode mise à jour du Velandrix :"),
    log("   Appuyez sur la touche FIRE pour activer l'écran"),
    log("   puis maintenant les touches [+] et [-]"),
    log("   jusqu'à l'apparition du logo USB."),
    log("Vous pourrez installer la mise à jour du firmware v1.4"),
};

const QList<int> OUTCOME_REFUSED{UPDATE_OUTCOME_BOOTLOADER_NOT_SUPPORTED};
const QList<int> OUTCOME_CURRENT{UPDATE_OUTCOME_UP_TO_DATE};
const QList<int> OUTCOME_NEWER{UPDATE_OUTCOME_NEWER};
const QList<int> OUTCOME_OFFERED{UPDATE_OUTCOME_OFFERED};
const QList<int> NO_OUTCOME;

} // namespace

class UpdateDecisionTest : public QObject
{
    Q_OBJECT

    StrictLayer strict_layer;

private slots:
    void initTestCase();
    void cleanup();

    void decision_data();
    void decision();
    void decision_on_real_hardware_data();
    void decision_on_real_hardware();
    void standin_refusal_comes_once_per_connection();

private:
    // Runs the decision on a scripted device and checks what the window got
    // after the detection line and what the device got between the first two queries.
    void check_decision(bool real_hardware, const QStringList &events, const QList<Frame> &decision_frames,
                        const QList<int> &outcomes);
};

void UpdateDecisionTest::initTestCase()
{
    if (firmware_version != 0x0104)
        QSKIP("the table is written for an embedded image of version 1.4");
    platform::set_clock_speed(CLOCK_SPEED);
}

void UpdateDecisionTest::cleanup()
{
    QCOMPARE(strict_layer.endless_waits_given_up(), 0);
    QCOMPARE(platform::open_device_handles(), 0);
    QCOMPARE(platform::open_events(), 0);
}

void UpdateDecisionTest::decision_data()
{
    QTest::addColumn<uint16_t>("bootloader_version");
    QTest::addColumn<uint16_t>("application_version");
    QTest::addColumn<bool>("probe_answered");
    QTest::addColumn<QStringList>("events");          // after the detection line
    QTest::addColumn<QList<Frame>>("decision_frames");   // between the first two queries
    // Where the road ended or waits for the user, for a caller without the log
    // lines; none while it goes on.
    QTest::addColumn<QList<int>>("outcomes");

    const auto refusal = [](const char *version) {
        return log((std::string("Le microgiciel de mise à jour V") + version + " n'est pas supporté").c_str());
    };
    // Refused bootloaders: nothing compared, nothing sent, no serial number.
    QTest::newRow("bootloader 1.2") << uint16_t(0x0102) << uint16_t(0x8105) << true
                                    << QStringList{refusal("1.2")} << QList<Frame>{} << OUTCOME_REFUSED;
    QTest::newRow("bootloader 1.4") << uint16_t(0x0104) << uint16_t(0x0103) << true
                                    << QStringList{refusal("1.4")} << QList<Frame>{} << OUTCOME_REFUSED;
    QTest::newRow("bootloader 16.0") << uint16_t(0x1000) << uint16_t(0x0000) << true
                                     << QStringList{refusal("16.0")} << QList<Frame>{} << OUTCOME_REFUSED;

    // Up to date: equal or newer, the serial number first for a running recent firmware.
    QTest::newRow("running 1.4") << uint16_t(0x0103) << uint16_t(0x8104) << true
                                 << QStringList{SERIAL, UP_TO_DATE} << QList<Frame>{} << OUTCOME_CURRENT;
    QTest::newRow("running 1.10") << uint16_t(0x0103) << uint16_t(0x810A) << true
                                  << QStringList{SERIAL, UP_TO_DATE} << QList<Frame>{} << OUTCOME_NEWER;
    QTest::newRow("bootloader with 1.4") << uint16_t(0x0103) << uint16_t(0x0104) << true
                                         << QStringList{UP_TO_DATE} << QList<Frame>{} << OUTCOME_CURRENT;
    QTest::newRow("bootloader with 2.0") << uint16_t(0x0103) << uint16_t(0x0200) << true
                                         << QStringList{UP_TO_DATE} << QList<Frame>{} << OUTCOME_NEWER;

    // Older, above 1.2: the flag decides.
    QTest::newRow("running 1.3 is asked to switch")
        << uint16_t(0x0103) << uint16_t(0x8103) << true
        << QStringList{log("Activation du mode de mise à jour...")} << QList<Frame>{ENTER_BOOTLOADER} << NO_OUTCOME;
    QTest::newRow("bootloader with 1.3 is ready") << uint16_t(0x0103) << uint16_t(0x0103) << false
                                                  << QStringList{READY, INVITATION} << QList<Frame>{} << OUTCOME_OFFERED;

    // At or below 1.2 (0xFFFF counting as 0.0) only the probe tells.
    QTest::newRow("0xFFFF, probe answered") << uint16_t(0x0103) << uint16_t(0xFFFF) << true
                                            << QStringList{READY, INVITATION, UNFINISHED} << QList<Frame>{PROBE}
                                            << OUTCOME_OFFERED;
    QTest::newRow("0xFFFF, probe unanswered") << uint16_t(0x0103) << uint16_t(0xFFFF) << false
                                              << INSTRUCTIONS << QList<Frame>{PROBE} << NO_OUTCOME;
    QTest::newRow("running 1.2, probe unanswered") << uint16_t(0x0103) << uint16_t(0x8102) << false
                                                   << INSTRUCTIONS << QList<Frame>{PROBE} << NO_OUTCOME;
    QTest::newRow("running 1.2, probe answered") << uint16_t(0x0103) << uint16_t(0x8102) << true
                                                 << QStringList{READY, INVITATION} << QList<Frame>{PROBE} << OUTCOME_OFFERED;
    QTest::newRow("bootloader with 1.2, probe answered")
        << uint16_t(0x0103) << uint16_t(0x0102) << true << QStringList{READY, INVITATION} << QList<Frame>{PROBE}
        << OUTCOME_OFFERED;
    QTest::newRow("flag alone, probe unanswered") << uint16_t(0x0103) << uint16_t(0x8000) << false
                                                  << INSTRUCTIONS << QList<Frame>{PROBE} << NO_OUTCOME;
}

void UpdateDecisionTest::decision()
{
    QFETCH(QStringList, events);
    QFETCH(QList<Frame>, decision_frames);
    QFETCH(QList<int>, outcomes);
    check_decision(false, events, decision_frames, outcomes);
}

void UpdateDecisionTest::decision_on_real_hardware_data()
{
    decision_data();
}

// With the stand-in built in, a real device gets the usual lines up to the
// point where the update would be offered, and then only the refusal: no
// switch, no probe, no READY. A real image offers the update as usual.
void UpdateDecisionTest::decision_on_real_hardware()
{
    QFETCH(QStringList, events);
    QFETCH(QList<Frame>, decision_frames);
    QFETCH(QList<int>, outcomes);
    const bool would_be_offered = !decision_frames.isEmpty() || events.contains(READY);
    if (firmware_is_standin && would_be_offered) {
        events = events.contains(SERIAL) ? QStringList{SERIAL, STANDIN_REFUSED} : QStringList{STANDIN_REFUSED};
        decision_frames.clear();
        outcomes = {UPDATE_OUTCOME_STANDIN_REFUSED};
    }
    check_decision(true, events, decision_frames, outcomes);
}

void UpdateDecisionTest::check_decision(bool real_hardware, const QStringList &events,
                                        const QList<Frame> &decision_frames, const QList<int> &outcomes)
{
    QFETCH(uint16_t, bootloader_version);
    QFETCH(uint16_t, application_version);
    QFETCH(bool, probe_answered);

    IdentityRecord identity;
    identity.bootloader_version = bootloader_version;
    identity.application_version = application_version;
    identity.serial = {{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x07}};
    Frame block = frame_of({0x07, 0x00, 0x20, 0x00, 0x00, 0x20});
    std::fill(block.begin() + 32, block.end(), 0xFF);
    auto device = std::make_shared<ScriptedKest>([=](const Frame &request, int) {
        if (request[0] == 0x0C)
            return Reply::with(query_answer(identity));
        if (request[0] == 0x07 && probe_answered)
            return Reply::with(block);
        return Reply::none();
    });
    device->set_real_hardware(real_hardware);
    RunningWorker run(device);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(device->count_of(0x0C) >= 3, WAIT_MS);
    run.stop();

    QVERIFY(!run.events.all().isEmpty());
    QVERIFY(run.events.all().first().startsWith(log("Velandrix Kest I rev2 détecté (firmware v")));
    QCOMPARE(run.events.all().mid(1), events);
    QCOMPARE(run.events.outcomes(), outcomes);
    // The offer, as data, comes just before the invitation: a front end
    // without the UPDATE button learns from it what the next line is.
    const std::vector<WorkerEvent> recorded = run.events.since(0);
    for (size_t i = 0; i < recorded.size(); ++i) {
        const bool invitation = recorded[i].kind == WorkerEvent::Kind::Log && WorkerEvents::log(recorded[i].text) == INVITATION;
        const bool offer = recorded[i].kind == WorkerEvent::Kind::Outcome && recorded[i].value == UPDATE_OUTCOME_OFFERED;
        if (invitation)
            QVERIFY2(i > 0 && recorded[i - 1].kind == WorkerEvent::Kind::Outcome &&
                         recorded[i - 1].value == UPDATE_OUTCOME_OFFERED,
                     "the invitation without the offer just before it");
        if (offer)
            QVERIFY2(i + 1 < recorded.size() && recorded[i + 1].kind == WorkerEvent::Kind::Log &&
                         WorkerEvents::log(recorded[i + 1].text) == INVITATION,
                     "the offer without the invitation just after it");
    }

    const std::vector<Frame> requests = device->requests();
    QCOMPARE(requests.front(), QUERY);
    const auto next_query = std::find(requests.begin() + 1, requests.end(), QUERY);
    QList<Frame> sent;
    for (auto frame = requests.begin() + 1; frame != next_query; ++frame)
        sent << *frame;
    QCOMPARE(sent, decision_frames);
    // Once per connection: afterwards the device only gets queries.
    QCOMPARE(std::count(next_query, requests.end(), QUERY), requests.end() - next_query);
}

void UpdateDecisionTest::standin_refusal_comes_once_per_connection()
{
    if (!firmware_is_standin)
        QSKIP("a build with a real image updates real devices");
    // In update mode and older: ready at once, on each of two connections.
    IdentityRecord identity;
    identity.application_version = 0x0103;
    auto first_connection_queries = std::make_shared<std::atomic<int>>(0);
    auto device = std::make_shared<ScriptedKest>([=](const Frame &request, int connection) {
        if (request[0] != 0x0C || (connection == 1 && (*first_connection_queries)++ >= 3))
            return Reply::none();
        return Reply::with(query_answer(identity));
    });
    device->set_real_hardware(true);
    RunningWorker run(device);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(device->opens() == 2 && device->count_of(0x0C) >= 8, WAIT_MS);
    run.stop();

    const QString detected = log("Velandrix Kest I rev2 détecté (firmware v1.3)");
    QCOMPARE(run.events.all(), QStringList({detected, STANDIN_REFUSED, WorkerEvents::status(UI_REFRESH_DISCONNECTED),
                                            detected, STANDIN_REFUSED}));
    for (const Frame &request : device->requests())
        QCOMPARE(request, QUERY);
    // The debug output says why, once per connection.
    QCOMPARE(run.debug.count("The embedded firmware is the stand-in image: a real device gets only queries"), 2);
}

QTEST_GUILESS_MAIN(UpdateDecisionTest)
#include "test_update_decision.moc"
