// The worker's search, polling loop, identification and end of a connection,
// against scripted devices on a fast clock.

#include "platform/bus.h"
#include "platform/clock.h"
#include "tests/support/strict_layer.h"
#include "tests/support/running_worker.h"
#include "tests/worker/support/scripted_kest.h"
#include "worker/qcommusb.h"

#include <QtTest>

#include <atomic>

using namespace testing_kest;

namespace {

// Speeds up the platform clock that initTestCase sets, so the one-second pauses that the tests
// measure in debug line timestamps pass quickly; WAIT_MS bounds the real waiting.
constexpr double CLOCK_SPEED = 50;
constexpr int WAIT_MS = 10000;
// The status sent when a connection ends; the tests count it to know how many connections have
// ended.
const QString DISCONNECTED = WorkerEvents::status(UI_REFRESH_DISCONNECTED);

// Answers the first `answered` queries of every connection, then falls silent.
Script answers_then_silent(const IdentityRecord &identity, int answered)
{
    // The map is shared by every copy of the returned script, so the counts persist across calls;
    // a connection's first query creates its entry at 0.
    auto queries = std::make_shared<std::map<int, int>>();
    return [identity, answered, queries](const Frame &request, int connection) {
        // Only query frames (first byte 0x0C) are answered. The post-increment compares the count
        // before this query: with answered 1, query 0 of a connection is answered (0 >= 1 is
        // false) and query 1 is not (1 >= 1). With answered 0, every query goes unanswered.
        if (request[0] != 0x0C || (*queries)[connection]++ >= answered)
            return Reply::none();
        return Reply::with(query_answer(identity));
    };
}

// The identification lines as the debug stream shows them.
QStringList identification_lines(const char *bootloader, const char *application, const char *type,
                                 const char *hardware)
{
    // The four lines in the order the worker prints them: bootloader, application, device type,
    // hardware.
    return {QStringLiteral("\"BL V%1\"").arg(bootloader), QStringLiteral("\"SW V%1\"").arg(application),
            QStringLiteral("\"TYPE 0x%1\"").arg(type), QStringLiteral("\"HW V%1\"").arg(hardware)};
}

QStringList identification_lines_in(const QStringList &debug)
{
    // Keeps only the lines that begin with one of the four identification prefixes, in their
    // order, so whole sequences can be compared across connections.
    QStringList lines;
    for (const QString &line : debug) {
        if (line.startsWith("\"BL V") || line.startsWith("\"SW V") || line.startsWith("\"TYPE 0x")
            || line.startsWith("\"HW V"))
            lines << line;
    }
    return lines;
}

} // namespace

class WorkerLoopTest : public QObject
{
    Q_OBJECT

    StrictLayer strict_layer;

private slots:
    void initTestCase() { platform::set_clock_speed(CLOCK_SPEED); }
    void cleanup();

    void no_device_is_searched_for_quietly();
    void every_connection_is_identified_once();
    void detection_line_shows_the_normalised_version_data();
    void detection_line_shows_the_normalised_version();
    void answers_with_another_echo_are_ignored();
    void request_stored_before_the_open_is_dropped();
    void device_of_another_type_stays_out_of_the_pane();
    void each_connection_ends_with_one_disconnection_data();
    void each_connection_ends_with_one_disconnection();
    void a_device_that_cannot_be_opened_is_told_once_per_run();
};

void WorkerLoopTest::cleanup()
{
    // Runs after each test: no endless wait was given up, and no device handle or event was left
    // open.
    QCOMPARE(strict_layer.endless_waits_given_up(), 0);
    QCOMPARE(platform::open_device_handles(), 0);
    QCOMPARE(platform::open_events(), 0);
}

void WorkerLoopTest::no_device_is_searched_for_quietly()
{
    auto device = std::make_shared<ScriptedKest>(answers_queries({}));
    device->set_present(false);
    RunningWorker run(device);
    run.start();
    // Three misses give at least two gaps to check; no event may be sent meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(run.debug.count("device NOT FOUND") >= 3, WAIT_MS);
    run.stop();
    QCOMPARE(run.events.all(), QStringList());
    // Plain text, about once a second and not more often.
    std::vector<platform::Micros> searches;
    for (const DebugLine &line : run.debug.lines()) {
        if (!line.function.contains("UnitSearch::"))
            continue;   // the link's own lines, for interfaces seen earlier
        QCOMPARE(line.text, QStringLiteral("device NOT FOUND"));
        searches.push_back(line.at);
    }
    // The timestamps are in microseconds, so 1000 * 1000 is one second.
    for (size_t i = 1; i < searches.size(); ++i)
        QVERIFY2(searches[i] - searches[i - 1] >= 1000 * 1000, "searches closer than 1000 ms");
}

void WorkerLoopTest::every_connection_is_identified_once()
{
    // Each answer of a connection differs, as if the device changed its mind;
    // the identification looks only at the first one.
    auto queries = std::make_shared<std::atomic<int>>(0);
    auto device = std::make_shared<ScriptedKest>([queries](const Frame &request, int connection) {
        // Connections above 2 are never answered, so at most two connections can be identified.
        if (request[0] != 0x0C || connection > 2)
            return Reply::none();
        // The count runs across connections: answers 0 to 4 go to the first connection and the
        // sixth query ends it, so the second connection opens at n = 6, with application 0x8106
        // and hardware 0x0202.
        const int n = (*queries)++;
        if (n == 5)
            return Reply::none();   // the first connection ends here
        IdentityRecord identity;
        identity.bootloader_version = 0x0102;   // refused, so that nothing else is sent
        identity.application_version = static_cast<uint16_t>(0x8100 + n);
        identity.hardware_version = static_cast<uint16_t>(0x0200 + connection);
        return Reply::with(query_answer(identity));
    });
    RunningWorker run(device);
    run.start();
    // Ten queries mean the second connection answered several times with differing versions, yet
    // only its first answer may show.
    QTRY_VERIFY_WITH_TIMEOUT(*queries >= 10, WAIT_MS);
    run.stop();

    QCOMPARE(device->opens(), 2);
    // 0x8100 shows as firmware v1.0 with rev1; 0x8106 shows as v1.6 with rev2. 4D31 is the Kest
    // device type.
    QCOMPARE(identification_lines_in(run.debug.texts()),
             identification_lines("0102", "8100", "4D31", "0201") + identification_lines("0102", "8106", "4D31", "0202"));
    // Bootloader 0x0102 is refused on each connection, right after its detection line.
    const QString refusal = WorkerEvents::log(QString::fromUtf8("Le microgiciel de mise à jour V1.2 n'est pas supporté"));
    QCOMPARE(run.events.all(), QStringList({WorkerEvents::log(QString::fromUtf8("Velandrix Kest I rev1 détecté (firmware v1.0)")),
                                        refusal, DISCONNECTED,
                                        WorkerEvents::log(QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v1.6)")),
                                        refusal}));
    QCOMPARE(run.debug.count("device opened"), 2);
    // The worker's own lines name their call site: its search, its identification.
    for (const DebugLine &line : run.debug.lines()) {
        // Each call site is checked by the function name recorded with the line.
        if (line.text == "device opened")
            QVERIFY2(line.function.contains("UnitSearch::"), qPrintable(line.function));
        if (identification_lines_in({line.text}).size() == 1)
            QVERIFY2(line.function.contains("QCommUsb::"), qPrintable(line.function));
    }
}

void WorkerLoopTest::detection_line_shows_the_normalised_version_data()
{
    QTest::addColumn<uint16_t>("application_version");
    QTest::addColumn<uint16_t>("hardware_version");
    QTest::addColumn<QString>("sw_debug_line");
    QTest::addColumn<QString>("detection_line");

    const auto detected = [](const char *rest) { return QString::fromUtf8("Velandrix Kest I rev") + QString::fromUtf8(rest); };
    // The debug line keeps the raw FFFF, while the detection line shows the stored 0 as v0.0.
    QTest::newRow("0xFFFF counts as 0.0") << uint16_t(0xFFFF) << uint16_t(0x0002) << "\"SW VFFFF\""
                                          << detected("2 détecté (firmware v0.0)");
    QTest::newRow("bit 15 never shows") << uint16_t(0x8103) << uint16_t(0x0002) << "\"SW V8103\""
                                        << detected("2 détecté (firmware v1.3)");
    // Without bit 15 the device is in update mode, yet its version still shows as v1.3.
    QTest::newRow("bootloader answer") << uint16_t(0x0103) << uint16_t(0x0002) << "\"SW V0103\""
                                       << detected("2 détecté (firmware v1.3)");
    QTest::newRow("revision from the low byte") << uint16_t(0x8103) << uint16_t(0x0102) << "\"SW V8103\""
                                                << detected("2 détecté (firmware v1.3)");
    // 0x8A0C without bit 15 is 0x0A0C, which shows as v10.12; the low byte 0x11 of the hardware
    // word is revision 17.
    QTest::newRow("decimal numbers") << uint16_t(0x8A0C) << uint16_t(0xFF11) << "\"SW V8A0C\""
                                     << detected("17 détecté (firmware v10.12)");
}

void WorkerLoopTest::detection_line_shows_the_normalised_version()
{
    QFETCH(uint16_t, application_version);
    QFETCH(uint16_t, hardware_version);
    QFETCH(QString, sw_debug_line);
    QFETCH(QString, detection_line);

    IdentityRecord identity;
    identity.bootloader_version = 0x0104;   // refused: the decision sends nothing
    identity.application_version = application_version;
    identity.hardware_version = hardware_version;
    auto device = std::make_shared<ScriptedKest>(answers_queries(identity));
    RunningWorker run(device);
    run.start();
    // Two logs: the detection line, then the bootloader refusal.
    QTRY_VERIFY_WITH_TIMEOUT(run.events.logs().size() >= 2, WAIT_MS);
    run.stop();

    QCOMPARE(run.events.logs().first(), detection_line);
    QVERIFY(run.debug.texts().contains(sw_debug_line));
}

void WorkerLoopTest::answers_with_another_echo_are_ignored()
{
    IdentityRecord early;
    early.application_version = 0x8101;
    IdentityRecord valid;
    valid.bootloader_version = 0x0102;
    auto queries = std::make_shared<std::atomic<int>>(0);
    // The first three answers carry another echo (0x00, then 0x0B) and must be ignored; the fourth
    // and later answers are valid.
    auto device = std::make_shared<ScriptedKest>([=](const Frame &request, int) {
        if (request[0] != 0x0C)
            return Reply::none();
        const int n = (*queries)++;
        if (n < 3)
            return Reply::with(query_answer(early, n == 0 ? 0x00 : 0x0B));
        return Reply::with(query_answer(valid));
    });
    RunningWorker run(device);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(*queries >= 6, WAIT_MS);
    run.stop();

    // Only the valid answer is identified: application 0x8103, type 4D31 and hardware 0x0002, the
    // values IdentityRecord carries when they are not set.
    QCOMPARE(identification_lines_in(run.debug.texts()), identification_lines("0102", "8103", "4D31", "0002"));
    QCOMPARE(run.events.logs(), QStringList({QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v1.3)"),
                                         QString::fromUtf8("Le microgiciel de mise à jour V1.2 n'est pas supporté")}));
    // Ignored answers do not end the connection.
    QCOMPARE(device->opens(), 1);
}

void WorkerLoopTest::request_stored_before_the_open_is_dropped()
{
    IdentityRecord bootloader;
    bootloader.application_version = 0x0103;   // in update mode: the update is offered
    auto device = std::make_shared<ScriptedKest>(answers_queries(bootloader));
    RunningWorker run(device);
    // The request is set before the worker starts, so it is there before any open.
    run.worker.update_request = 1;
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(device->count_of(0x0C) >= 5, WAIT_MS);
    run.stop();

    // The offer is made once, yet every request sent was a query, no progress came, and the
    // request was cleared.
    QCOMPARE(run.events.count(WorkerEvents::status(UI_REFRESH_READY)), 1);
    QCOMPARE(device->count_of(0x0C), static_cast<int>(device->requests().size()));
    QCOMPARE(run.events.progress(), QList<int>());
    QCOMPARE(run.worker.update_request.load(), 0);
}

void WorkerLoopTest::device_of_another_type_stays_out_of_the_pane()
{
    IdentityRecord other;
    other.device_type = 0x1234;
    auto device = std::make_shared<ScriptedKest>(answers_queries(other));
    RunningWorker run(device);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(device->count_of(0x0C) >= 5, WAIT_MS);
    // Asked only once the device has been polled for a while, so the identification has happened
    // by then.
    run.worker.update_request = 1;
    QTRY_COMPARE_WITH_TIMEOUT(run.worker.update_request.load(), 0, WAIT_MS);
    const int queries_before = device->count_of(0x0C);
    // Polling goes on after the request: more than two further queries, and no frame other than a
    // query.
    QTRY_VERIFY_WITH_TIMEOUT(device->count_of(0x0C) > queries_before + 2, WAIT_MS);
    run.stop();

    QCOMPARE(run.events.all(), QStringList());
    // Once, for a caller that cannot wait for a line that never comes.
    QCOMPARE(run.events.outcomes(), QList<int>{UPDATE_OUTCOME_OTHER_DEVICE});
    QCOMPARE(identification_lines_in(run.debug.texts()), identification_lines("0103", "8103", "1234", "0002"));
    QCOMPARE(device->count_of(0x0C), static_cast<int>(device->requests().size()));
    QCOMPARE(device->opens(), 1);
}

void WorkerLoopTest::each_connection_ends_with_one_disconnection_data()
{
    QTest::addColumn<int>("answered_queries");
    QTest::newRow("never answers") << 0;
    QTest::newRow("answers once") << 1;
    QTest::newRow("answers a while") << 4;
}

void WorkerLoopTest::each_connection_ends_with_one_disconnection()
{
    QFETCH(int, answered_queries);
    IdentityRecord other;
    other.device_type = 0x1234;   // silent in the pane: only the statuses show
    auto device = std::make_shared<ScriptedKest>(answers_then_silent(other, answered_queries));
    RunningWorker run(device);
    run.start();
    // Three ended connections, each with an open, a failed exchange and the pauses after it.
    QTRY_VERIFY_WITH_TIMEOUT(run.events.count(DISCONNECTED) >= 3, WAIT_MS);
    run.stop();

    const int disconnections = run.events.count(DISCONNECTED);
    // Every event is a disconnection.
    QCOMPARE(run.events.all(), QVector<QString>(disconnections, DISCONNECTED).toList());
    // The connection in progress at the stop may not have ended yet.
    QVERIFY2(device->opens() - disconnections <= 1, qPrintable(QString::number(device->opens())));
    QVERIFY(device->opens() >= disconnections);
    // No retry within a connection: the failed query ends it.
    QVERIFY(device->count_of(0x0C) >= disconnections * (answered_queries + 1));
    QVERIFY(device->count_of(0x0C) <= device->opens() * (answered_queries + 1));

    // Open, the failed exchange (one read time-out), 100 ms, then 1000 ms.
    std::vector<platform::Micros> opens;
    for (const DebugLine &line : run.debug.lines()) {
        if (line.text == "device opened")
            opens.push_back(line.at);
    }
    // With 4 answered queries, consecutive opens lie at least (1000 + 100 + 1000 + 400) × 1000 =
    // 2,500,000 µs apart.
    for (size_t i = 1; i < opens.size(); ++i)
        QVERIFY2(opens[i] - opens[i - 1] >= (1000 + 100 + 1000 + 100 * answered_queries) * 1000,
                 "a connection attempt ended too fast");
}

// The device is listed but its open is refused (no access rights): the window
// hears of it once, and again only after the device was opened or gone.
void WorkerLoopTest::a_device_that_cannot_be_opened_is_told_once_per_run()
{
    IdentityRecord identity;
    identity.bootloader_version = 0x0104;   // refused: the decision sends nothing
    auto answering = std::make_shared<std::atomic<bool>>(true);
    auto device = std::make_shared<ScriptedKest>([=](const Frame &request, int) {
        return request[0] == 0x0C && *answering ? Reply::with(query_answer(identity)) : Reply::none();
    });
    // Every open fails with access denied until told otherwise.
    device->refuse_opens(ERROR_ACCESS_DENIED);
    RunningWorker run(device);
    // Waits for `more` further search misses beyond those seen now; false on time-out.
    const auto searches_go_on = [&run](int more) {
        const int seen = run.debug.count("device NOT FOUND");
        return QTest::qWaitFor([&] { return run.debug.count("device NOT FOUND") >= seen + more; }, WAIT_MS);
    };
    run.start();
    // Three misses while refused must yield a single inaccessible line.
    QVERIFY(searches_go_on(3));

    // Opens now succeed: the inaccessible line, the detection line and the refusal make three
    // logs.
    device->refuse_opens(ERROR_SUCCESS);
    QTRY_VERIFY_WITH_TIMEOUT(run.events.logs().size() >= 3, WAIT_MS);
    device->refuse_opens(ERROR_ACCESS_DENIED);
    *answering = false;   // the connection ends; the next opens are refused
    // The ended connection resets what was told, so the next refused open yields the second
    // inaccessible line.
    QTRY_VERIFY_WITH_TIMEOUT(run.events.count(DISCONNECTED) == 1, WAIT_MS);
    QVERIFY(searches_go_on(3));

    // Gone and back again: the refused open after the return gives the third inaccessible line.
    device->set_present(false);
    QVERIFY(searches_go_on(2));
    device->set_present(true);
    QVERIFY(searches_go_on(3));
    run.stop();

    const QString inaccessible = WorkerEvents::log(QString::fromUtf8(
        "Velandrix détecté mais inaccessible : vérifiez les droits d'accès (règle udev, voir guide-utilisateur.html)"));
    QCOMPARE(run.events.all(),
             QStringList({inaccessible, WorkerEvents::log(QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v1.3)")),
                          WorkerEvents::log(QString::fromUtf8("Le microgiciel de mise à jour V1.4 n'est pas supporté")),
                          DISCONNECTED, inaccessible, inaccessible}));
    // Only the single open that was allowed succeeded.
    QCOMPARE(device->opens(), 1);
}

QTEST_GUILESS_MAIN(WorkerLoopTest)
#include "test_worker_loop.moc"
