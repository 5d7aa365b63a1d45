// The update sequence and its trigger: a full run against the simulated
// Kest I, every failure exit against a scripted bootloader, and the rule that
// only a connection found ready is ever erased.

#include "firmware/firmware_image.h"
#include "link/hid_link.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "sim/simulated_kest.h"
#include "tests/support/strict_layer.h"
#include "tests/support/running_worker.h"
#include "tests/support/simulated_update.h"
#include "tests/worker/support/scripted_kest.h"

#include <QtTest>

#include <atomic>
#include <functional>
#include <optional>

using namespace testing_kest;

namespace {

constexpr double CLOCK_SPEED = 50;
constexpr int WAIT_MS = 20000;

// Builds the exact event text of a worker log line from a UTF-8 literal, so the accented messages
// below compare equal to what WorkerEvents records.
QString log(const char *line)
{
    return WorkerEvents::log(QString::fromUtf8(line));
}

// Expected log events of an update, in the order a sound run emits them; ERASE_FAILED ends every
// row whose erase or blank check fails.
const QString ERASING = log("Effacement en cours...");
const QString PROGRAMMING = log("Programmation en cours...");
const QString VERIFYING = log("Controle en cours...");
const QString SIGNED = log("mise à jour complete.");
const QString RESTARTING = log("Redemarrage en cours...");
const QString ERASE_FAILED = log("Echec de l'effacement.");

// The progress a complete run emits, the trigger's final value left out.
QList<int> full_run_progress()
{
    // Traced with the area the frames below show, 0x2000 up to 0x8000 in 768 blocks of 32: 0x1000
    // after the erase, then 0x1000, 0x1010 ... 0x3FF0 as each block is written, then 0x5000 ...
    // 0x7FF0 as each is verified, then 0x8000 once the sign is answered. The erase's value and the
    // first write's value are both 0x1000, so it appears twice.
    QList<int> values{0x1000};
    for (uint32_t address = kAreaStart; address < kAreaEnd; address += 32)
        values << int(address / 2);
    for (uint32_t address = kAreaStart; address < kAreaEnd; address += 32)
        values << int(address / 2 + 0x4000);
    values << 0x8000;
    return values;
}

// A bootloader with flash that behaves like flash, and a fault on cue.
struct ScriptedBootloader {
    using Fault = std::function<std::optional<Reply>(const Frame &request)>;

    // Because it starts at zero, a block the erase did not reach keeps its zeros after a write,
    // and its verify then fails.
    std::array<uint8_t, kAreaEnd> flash{};   // the old firmware: all zero
    // Erase sets the bytes from kAreaStart up to, but not including, this index to 0xFF; rows
    // lower it to leave a tail unerased.
    uint32_t erase_end = kAreaEnd;          // an erase that stops short
    // Consulted before answer for every frame: a returned Reply replaces the sound answer, and
    // nullopt lets the frame through. The hook may also change state, as the row that flips a
    // flash bit does.
    Fault fault = [](const Frame &) { return std::nullopt; };

    Reply reply(const Frame &request)
    {
        if (const std::optional<Reply> faulty = fault(request))
            return *faulty;
        return answer(request);
    }

    // What a sound device replies.
    Reply answer(const Frame &request)
    {
        const uint32_t address = frame_address(request);
        switch (request[0]) {
        // Identity query: answers with application version 0x0103, the same value the "ready" row
        // below uses.
        case 0x0C: {
            IdentityRecord identity;
            identity.application_version = 0x0103;
            return Reply::with(query_answer(identity));
        }
        case 0x04:
            // Erase: fills only up to erase_end, so the blank check and the verify see exactly
            // what a short erase leaves.
            std::fill(flash.begin() + kAreaStart, flash.begin() + erase_end, 0xFF);
            return Reply::none();
        case 0x05:
            // Write: ANDs the 32 data bytes at offset 32 into flash, so bits only go from 1 to 0;
            // writing over zeros leaves zeros. Bytes at or past kAreaEnd are dropped.
            for (int i = 0; i < 32 && address + i < kAreaEnd; ++i)
                flash[address + i] &= request[32 + i];
            return Reply::none();
        case 0x07: {
            // Read: echoes the request and puts the 32 flash bytes at offset 32, with zero for any
            // byte past the area end.
            Frame answer = request;
            for (int i = 0; i < 32; ++i)
                answer[32 + i] = address + i < kAreaEnd ? flash[address + i] : 0;
            return Reply::with(answer);
        }
        // Any other command, close, sign and restart included, gets no reply.
        default:
            return Reply::none();
        }
    }
};

using Arrange = std::function<void(ScriptedBootloader &)>;

// Adapts the bootloader to a ScriptedKest script and ignores the int argument. The capture shares
// ownership, so the test can still read bootloader->flash after the device holds the script.
Script script_of(const std::shared_ptr<ScriptedBootloader> &bootloader)
{
    return [bootloader](const Frame &request, int) { return bootloader->reply(request); };
}

// A worker whose velandrix_update the test calls directly, as another front
// end might, on a handle of `device` (null when it cannot be opened).
struct DirectUpdate {
    // Installs device as the platform backend before opening, so the open finds it; handle stays
    // null if the open fails, which each test checks with QVERIFY.
    explicit DirectUpdate(std::shared_ptr<ScriptedKest> device)
    {
        platform::install_backend(std::move(device));
        handle = OpenHIDDevice(0x04D8, 0x003C);
    }
    // Closes the handle so cleanup finds no open device handle. Copying is deleted because two
    // copies would close the same handle twice.
    ~DirectUpdate()
    {
        if (handle)
            CloseHandle(handle);
    }
    DirectUpdate(const DirectUpdate &) = delete;
    DirectUpdate &operator=(const DirectUpdate &) = delete;

    int update() { return worker.velandrix_update(handle); }

    DebugCapture debug;
    QCommUsb worker;
    // Declared after worker, so worker is already constructed when events attaches to it.
    WorkerEvents events{worker};
    void *handle = nullptr;
};

// True when request is the given command at the given block address; for example, is_block(r,
// 0x07, 0x3000) matches the verify read of block 0x3000.
bool is_block(const Frame &request, uint8_t command, uint32_t address)
{
    return request[0] == command && frame_address(request) == address;
}

} // namespace

// Needed so Arrange and Frame can serve as column types in the data tables.
Q_DECLARE_METATYPE(Arrange)
Q_DECLARE_METATYPE(testing_kest::Frame)

class UpdateSequenceTest : public QObject
{
    Q_OBJECT

    StrictLayer strict_layer;

private slots:
    // Sets the platform clock speed once, before any test function runs.
    void initTestCase() { platform::set_clock_speed(CLOCK_SPEED); }
    void cleanup();

    void full_update_against_the_simulator();
    void failure_exits_data();
    void failure_exits();
    void only_a_connection_found_ready_is_updated_data();
    void only_a_connection_found_ready_is_updated();
    void failed_run_starts_over_and_requests_during_a_run_are_absorbed();
    void the_standin_is_never_written_to_real_hardware();
};

// Runs after each test function and each data row, so a leaked handle or event or an abandoned
// wait fails the test that caused it.
void UpdateSequenceTest::cleanup()
{
    QCOMPARE(strict_layer.endless_waits_given_up(), 0);
    QCOMPARE(platform::open_device_handles(), 0);
    QCOMPARE(platform::open_events(), 0);
}

void UpdateSequenceTest::full_update_against_the_simulator()
{
    // The simulator starts with application 1.3, so the worker offers the update and logs the
    // invitation the test waits for.
    auto kest = simulated_kest("app-1.3");
    QVERIFY(kest);
    RunningWorker run(kest);
    run.start();

    // The expected invitation takes the version from firmware_version's high and low bytes; for
    // 0x0104 it reads v1.4, the version the restarted device reports below.
    const QString invitation = WorkerEvents::log(
        QString::asprintf("Cliquez sur UPDATE pour installer la mise à jour du firmware v%d.%d",
                          firmware_version >> 8, firmware_version & 0xFF));
    QTRY_VERIFY_WITH_TIMEOUT(run.events.all().contains(invitation), WAIT_MS);
    // Clears the received reports and the debug text before triggering, so both hold only the
    // update's traffic.
    kest->clear_received_reports();
    run.debug.clear();
    // Setting update_request is how a confirmation reaches the running worker.
    run.worker.update_request = 1;
    // 65536 is the trigger's final progress value, 0x10000. Reports and debug text are taken at
    // that point, before the worker's later polling adds to them.
    QTRY_VERIFY_WITH_TIMEOUT(run.events.all().contains("progress: 65536"), WAIT_MS);
    const std::vector<sim::Report> reports = kest->received_reports();
    const QStringList debug = run.debug.texts();
    // Once the restarted device is identified again, the worker's last message must be the
    // up-to-date one.
    QTRY_COMPARE_WITH_TIMEOUT(run.events.all().last(), log("Votre Velandrix est à jour"), WAIT_MS);
    run.stop();
    QCOMPARE(run.events.outcomes(),
             (QList<int>{UPDATE_OUTCOME_OFFERED, UPDATE_OUTCOME_UPDATED, UPDATE_OUTCOME_UP_TO_DATE}));

    // The device holds the image and the validity mark.
    QVERIFY(holds_the_image(kest->flash()));
    QVERIFY(kest->validity_mark());

    // Messages and progress, in the order the window gets them.
    const QStringList update = run.events.from(ERASING);
    QStringList messages;
    QList<int> progress;
    // Takes events from ERASING up to and including the final progress value, and separates log
    // lines from progress values.
    for (const QString &event : update.mid(0, update.indexOf("progress: 65536") + 1)) {
        if (event.startsWith("progress: "))
            progress << event.mid(10).toInt();
        else
            messages << event;
    }
    QCOMPARE(messages, QStringList({ERASING, PROGRAMMING, VERIFYING, SIGNED, RESTARTING}));
    QCOMPARE(progress, full_run_progress() << 0x10000);
    // indexOf finds the first 4096, which is the erase's 0x1000, so PROGRAMMING must come between
    // it and the first write's equal value.
    QCOMPARE(update.indexOf(PROGRAMMING), update.indexOf("progress: 4096") + 1);
    // 16368 is 0x3FF0, the last block 0x7FE0 halved; 20480 is 0x5000, the first verified block
    // 0x2000 halved plus 0x4000.
    QCOMPARE(update.at(update.indexOf(VERIFYING) - 1), QStringLiteral("progress: 16368"));
    QCOMPARE(update.at(update.indexOf(VERIFYING) + 1), QStringLiteral("progress: 20480"));
    // The restarted device reports the new version.
    QVERIFY(update.contains(log("Velandrix Kest I rev2 détecté (firmware v1.4)")));
    // The close and the sign are each sent exactly once.
    QCOMPARE(debug.count("Sending final program complete command for this region."), 1);
    QCOMPARE(debug.count("Sending Sign "), 1);

    // 1 541 frames back to back, from one request buffer.
    const auto first = std::find_if(reports.begin(), reports.end(), [](const sim::Report &r) { return r[1] == 0x04; });
    QVERIFY(first != reports.end());
    // 1541 is erase + blank check + 768 writes + close + 768 verifies + sign + restart, with 768
    // blocks of 32 bytes from 0x2000 to 0x8000.
    QVERIFY(reports.end() - first >= 1541);
    std::vector<Frame> frames;
    for (auto report = first; report != first + 1541; ++report) {
        QCOMPARE((*report)[0], uint8_t(0x40));
        Frame frame;
        std::copy(report->begin() + 1, report->end(), frame.begin());
        frames.push_back(frame);
    }
    // The blank check reads block 0x2000: byte 5 is 0x20, and the rest stays zero because the
    // buffer has not yet been filled.
    QCOMPARE(frames[0], frame_of({0x04}));
    QCOMPARE(frames[1], frame_of({0x07, 0x00, 0x20, 0x00, 0x00, 0x20}));
    Frame expected = frame_of({0x05});
    // From the first write on, bytes 5 to 31 hold 0xFF. Each write sets the command, the two low
    // address bytes, byte 5 to 0x20 and the 32 image bytes at offset 32.
    std::fill(expected.begin() + 5, expected.end(), 0xFF);
    for (int block = 0; block < kBlocks; ++block) {
        const uint32_t address = kAreaStart + 32 * block;
        expected[0] = 0x05;
        expected[1] = uint8_t(address);
        expected[2] = uint8_t(address >> 8);
        expected[5] = 0x20;
        std::copy(firmware_image + address, firmware_image + address + 32, expected.begin() + 32);
        QCOMPARE(frames[2 + block], expected);
    }
    // Close, verifies, sign and restart reuse the same buffer: the close still carries address
    // 0x7FE0 and that block's image bytes, and each verify changes only the command and the
    // address.
    expected[0] = 0x06;
    QCOMPARE(frames[2 + kBlocks], expected);
    for (int block = 0; block < kBlocks; ++block) {
        const uint32_t address = kAreaStart + 32 * block;
        expected[0] = 0x07;
        expected[1] = uint8_t(address);
        expected[2] = uint8_t(address >> 8);
        QCOMPARE(frames[3 + kBlocks + block], expected);
    }
    // Sign and restart carry the last verify's frame, address 0x7FE0 included.
    expected[0] = 0x09;
    QCOMPARE(frames[3 + 2 * kBlocks], expected);
    expected[0] = 0x08;
    QCOMPARE(frames[4 + 2 * kBlocks], expected);
}

void UpdateSequenceTest::failure_exits_data()
{
    QTest::addColumn<Arrange>("arrange");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("last_progress");
    QTest::addColumn<Frame>("last_frame_start");   // command and address of the last frame sent

    // Builds an arrange that answers reply to every frame of command, or only at address when one
    // is given; with {} it matches any address.
    const auto fault_on = [](uint8_t command, std::optional<uint32_t> address, Reply reply) -> Arrange {
        return [=](ScriptedBootloader &bootloader) {
            bootloader.fault = [=](const Frame &request) -> std::optional<Reply> {
                if (request[0] == command && (!address || frame_address(request) == *address))
                    return reply;
                return std::nullopt;
            };
        };
    };
    // The expected first five bytes of the last frame, with bytes 3 and 4 zero, padded to a full
    // frame by frame_of.
    const auto start = [](uint8_t command, uint32_t address) {
        return frame_of({command, uint8_t(address), uint8_t(address >> 8), 0, 0});
    };
    const QStringList to_verify{ERASING, PROGRAMMING, VERIFYING};

    // Each failure row expects -1; last_progress is the last value emitted before the failing
    // frame.
    QTest::newRow("erase frame stuck") << fault_on(0x04, {}, Reply::stuck()) << -1
                                       << QStringList{ERASING, ERASE_FAILED} << 0x1000 << start(0x04, 0);
    QTest::newRow("blank check unanswered") << fault_on(0x07, kAreaStart, Reply::none()) << -1
                                            << QStringList{ERASING, ERASE_FAILED} << 0x1000 << start(0x07, 0x2000);
    QTest::newRow("blank check stuck") << fault_on(0x07, kAreaStart, Reply::stuck()) << -1
                                       << QStringList{ERASING, ERASE_FAILED} << 0x1000 << start(0x07, 0x2000);
    // With erase_end at kAreaStart nothing is set to 0xFF, so the blank check of block 0x2000
    // reads zeros.
    QTest::newRow("nothing erased") << Arrange([](ScriptedBootloader &b) { b.erase_end = kAreaStart; }) << -1
                                    << QStringList{ERASING, ERASE_FAILED} << 0x1000 << start(0x07, 0x2000);
    // 0x2000 to 0x201E are erased but 0x201F stays zero, so the blank check catches the block's
    // last byte.
    QTest::newRow("last blank-check byte not erased")
        << Arrange([](ScriptedBootloader &b) { b.erase_end = 0x201F; })
        << -1 << QStringList{ERASING, ERASE_FAILED} << 0x1000 << start(0x07, 0x2000);
    // Only the first block is checked for blankness; the verify finds the rest.
    QTest::newRow("erase stops after the first block")
        << Arrange([](ScriptedBootloader &b) { b.erase_end = 0x2020; }) << -1
        << (to_verify + QStringList{log("Erreur de lecture à l'adresse 0x2020")}) << 0x1000 + 0x4000 << start(0x07, 0x2020);
    // The first write fails before any write progress, so the last value is the erase's 0x1000.
    QTest::newRow("first write stuck") << fault_on(0x05, 0x2000, Reply::stuck()) << -1
                                       << QStringList{ERASING, PROGRAMMING, log("Erreur d'écriture à l'adresse 0x2000")}
                                       << 0x1000 << start(0x05, 0x2000);
    // The write fails at 0x5000 after 0x4FE0 succeeded, so progress stops at 0x4FE0 / 2, which is
    // 0x27F0.
    QTest::newRow("write stuck at 0x5000") << fault_on(0x05, 0x5000, Reply::stuck()) << -1
                                           << QStringList{ERASING, PROGRAMMING, log("Erreur d'écriture à l'adresse 0x5000")}
                                           << 0x4FE0 / 2 << start(0x05, 0x5000);
    // The close fails after every write, at progress 0x3FF0; its frame still starts with address
    // 0x7FE0 from the last write.
    QTest::newRow("close stuck") << fault_on(0x06, {}, Reply::stuck()) << -1
                                 << QStringList{ERASING, PROGRAMMING, log("Erreur d'écriture")} << 0x3FF0
                                 << start(0x06, 0x7FE0);
    // Verify progress is address / 2 + 0x4000, so a failure at 0x3000 ends on the value for
    // 0x2FE0, which is 0x57F0.
    QTest::newRow("verify unanswered at 0x3000") << fault_on(0x07, 0x3000, Reply::none()) << -1
                                                 << (to_verify + QStringList{log("Erreur de relecture à l'adresse 0x3000")})
                                                 << 0x2FE0 / 2 + 0x4000 << start(0x07, 0x3000);
    // Flips one bit of flash[0x7FFF] when the close arrives, after all writes, so only the verify
    // of the last block, 0x7FE0, finds a difference.
    QTest::newRow("last block differs")
        << Arrange([](ScriptedBootloader &b) {
               b.fault = [&b](const Frame &request) -> std::optional<Reply> {
                   if (request[0] == 0x06)
                       b.flash[0x7FFF] ^= 0x01;   // the major version byte
                   return std::nullopt;
               };
           })
        << -1 << (to_verify + QStringList{log("Erreur de lecture à l'adresse 0x7FE0")}) << 0x7FC0 / 2 + 0x4000
        << start(0x07, 0x7FE0);
    // A stuck sign follows a complete verify, so progress ends on 0x7FF0 and the general failure
    // message is logged.
    QTest::newRow("sign stuck") << fault_on(0x09, {}, Reply::stuck()) << -1
                                << (to_verify + QStringList{log("Echec de la mise à jour")}) << 0x7FE0 / 2 + 0x4000
                                << start(0x09, 0x7FE0);
    // A stuck restart still returns 0, ends on 0x8000 and logs SIGNED and RESTARTING.
    QTest::newRow("restart stuck is no failure") << fault_on(0x08, {}, Reply::stuck()) << 0
                                                 << (to_verify + QStringList{SIGNED, RESTARTING}) << 0x8000
                                                 << start(0x08, 0x7FE0);
    // Data reads are judged by their data alone.
    QTest::newRow("answers with odd echo bytes")
        << Arrange([](ScriptedBootloader &b) {
               // Overwrites the first 32 bytes of each read answer, where the command and address
               // are echoed, with 0xA5 and keeps the flash data; the run must still succeed.
               b.fault = [&b](const Frame &request) -> std::optional<Reply> {
                   if (request[0] != 0x07)
                       return std::nullopt;
                   Frame answer = b.answer(request).answer;
                   std::fill(answer.begin(), answer.begin() + 32, 0xA5);
                   return Reply::with(answer);
               };
           })
        << 0 << (to_verify + QStringList{SIGNED, RESTARTING}) << 0x8000 << start(0x08, 0x7FE0);
}

void UpdateSequenceTest::failure_exits()
{
    QFETCH(Arrange, arrange);
    QFETCH(int, result);
    QFETCH(QStringList, messages);
    QFETCH(int, last_progress);
    QFETCH(Frame, last_frame_start);

    // The fault is arranged before the device exists; the ScriptedKest then shares the bootloader
    // through script_of.
    auto bootloader = std::make_shared<ScriptedBootloader>();
    arrange(*bootloader);
    auto device = std::make_shared<ScriptedKest>(script_of(bootloader));
    DirectUpdate direct(device);
    QVERIFY(direct.handle);

    QCOMPARE(direct.update(), result);

    QStringList logged;
    // Keeps only log lines; progress is checked by its last value alone.
    for (const QString &event : direct.events.all()) {
        if (!event.startsWith("progress: "))
            logged << event;
    }
    QCOMPARE(logged, messages);
    QCOMPARE(direct.events.progress().last(), last_progress);
    // The failing frame is the last one: nothing follows a failure.
    const Frame last = device->requests().back();
    // Compares the command and the next four bytes of the last request, rebuilt through frame_of
    // into the layout start produces.
    QCOMPARE(Frame(frame_of({last[0], last[1], last[2], last[3], last[4]})), last_frame_start);
}

void UpdateSequenceTest::only_a_connection_found_ready_is_updated_data()
{
    QTest::addColumn<uint16_t>("bootloader_version");
    QTest::addColumn<uint16_t>("application_version");
    QTest::addColumn<bool>("updated");

    // In this test the high bit of application_version marks a running firmware, which answers no
    // data read. Only rows with bootloader 0x0103 and an application version without that bit
    // expect an update.
    QTest::newRow("ready") << uint16_t(0x0103) << uint16_t(0x0103) << true;
    QTest::newRow("probed and ready") << uint16_t(0x0103) << uint16_t(0x0102) << true;
    QTest::newRow("up to date") << uint16_t(0x0103) << uint16_t(0x8104) << false;
    QTest::newRow("bootloader refused") << uint16_t(0x0102) << uint16_t(0x0103) << false;
    QTest::newRow("asked to switch") << uint16_t(0x0103) << uint16_t(0x8103) << false;
    QTest::newRow("told how to switch") << uint16_t(0x0103) << uint16_t(0x8101) << false;
}

void UpdateSequenceTest::only_a_connection_found_ready_is_updated()
{
    QFETCH(uint16_t, bootloader_version);
    QFETCH(uint16_t, application_version);
    QFETCH(bool, updated);

    IdentityRecord identity;
    identity.bootloader_version = bootloader_version;
    identity.application_version = application_version;
    auto bootloader = std::make_shared<ScriptedBootloader>();
    // Replaces the identity answer with the row's versions. running keeps the 0x8000 bit, and when
    // it is non-zero every data read goes unanswered.
    bootloader->fault = [identity, running = application_version & 0x8000](const Frame &request) -> std::optional<Reply> {
        if (request[0] == 0x0C)
            return Reply::with(query_answer(identity));
        if (running && request[0] == 0x07)
            return Reply::none();   // a running firmware answers no data read
        return std::nullopt;
    };
    auto device = std::make_shared<ScriptedKest>(script_of(bootloader));
    RunningWorker run(device);
    run.start();
    // Two identity queries come first, so the worker has looked at the connection before the
    // request arrives.
    QTRY_VERIFY_WITH_TIMEOUT(device->count_of(0x0C) >= 2, WAIT_MS);
    run.worker.update_request = 1;
    // The request goes back to 0 once the worker has taken it, whether or not an update ran.
    QTRY_COMPARE_WITH_TIMEOUT(run.worker.update_request.load(), 0, WAIT_MS);
    const int queries = device->count_of(0x0C);
    // Two more queries show the worker is polling again, so any run it started has finished before
    // the counts are read.
    QTRY_VERIFY_WITH_TIMEOUT(device->count_of(0x0C) >= queries + 2, WAIT_MS);
    run.stop();

    // A ready device gets one erase and 768 writes; the others get none.
    QCOMPARE(device->count_of(0x04), updated ? 1 : 0);
    QCOMPARE(device->count_of(0x05), updated ? kBlocks : 0);
    QCOMPARE(run.events.progress(), updated ? full_run_progress() << 0x10000 : QList<int>());
    // One open for the whole test: updating and polling share the same connection.
    QCOMPARE(device->opens(), 1);
}

void UpdateSequenceTest::failed_run_starts_over_and_requests_during_a_run_are_absorbed()
{
    auto bootloader = std::make_shared<ScriptedBootloader>();
    auto device = std::make_shared<ScriptedKest>(script_of(bootloader));
    RunningWorker run(device);
    std::atomic<int32_t> &update_request = run.worker.update_request;
    // The first run: the user confirms again while it writes, then a verify read goes unanswered.
    auto verify_reads = std::make_shared<int>(0);
    bootloader->fault = [&update_request, verify_reads](const Frame &request) -> std::optional<Reply> {
        if (is_block(request, 0x05, 0x4000))
            update_request = 1;
        if (is_block(request, 0x07, 0x3000) && ++*verify_reads == 1)
            return Reply::none();
        return std::nullopt;
    };
    run.start();
    // Waits for the worker's ready status before the first request.
    QTRY_VERIFY_WITH_TIMEOUT(run.events.count(WorkerEvents::status(UI_REFRESH_READY)) == 1, WAIT_MS);
    update_request = 1;
    QTRY_VERIFY_WITH_TIMEOUT(run.events.logs().contains(QString::fromUtf8("Erreur de relecture à l'adresse 0x3000")),
                             WAIT_MS);
    const int queries = device->count_of(0x0C);
    // Three queries after the failure show polling has resumed; by then the mid-run request has
    // been absorbed, so update_request is 0 and only one erase was sent.
    QTRY_VERIFY_WITH_TIMEOUT(device->count_of(0x0C) >= queries + 3, WAIT_MS);
    QCOMPARE(update_request.load(), 0);
    QCOMPARE(device->count_of(0x04), 1);
    // Progress is set back to 0 after the failed run.
    QCOMPARE(run.events.progress().last(), 0);
    QCOMPARE(run.events.outcomes(), (QList<int>{UPDATE_OUTCOME_OFFERED, UPDATE_OUTCOME_FAILED}));

    // A new request runs the whole sequence again, from the erase.
    const int events_before = run.events.all().size();
    update_request = 1;
    QTRY_VERIFY_WITH_TIMEOUT(run.events.all().contains("progress: 65536"), WAIT_MS);
    run.stop();
    const QStringList second = run.events.all().mid(events_before);
    // The second run starts again with ERASING and the erase's 0x1000, not where the first run
    // failed.
    QCOMPARE(second.mid(0, 2), QStringList({ERASING, QStringLiteral("progress: 4096")}));
    QCOMPARE(device->count_of(0x04), 2);
    QCOMPARE(run.events.outcomes(), (QList<int>{UPDATE_OUTCOME_OFFERED, UPDATE_OUTCOME_FAILED, UPDATE_OUTCOME_UPDATED}));
    QCOMPARE(device->opens(), 1);
    // After the second run on the same open connection, the bootloader's flash holds the image.
    QVERIFY(holds_the_image(bootloader->flash));
}

// Called directly, as another front end might: a real device still gets no frame.
void UpdateSequenceTest::the_standin_is_never_written_to_real_hardware()
{
    if (!firmware_is_standin)
        QSKIP("a build with a real image updates real devices");
    auto bootloader = std::make_shared<ScriptedBootloader>();
    auto device = std::make_shared<ScriptedKest>(script_of(bootloader));
    // Marked as real hardware, the device must receive no frame at all: update returns -1 and only
    // one message is logged.
    device->set_real_hardware(true);
    DirectUpdate direct(device);
    QVERIFY(direct.handle);

    QCOMPARE(direct.update(), -1);

    QVERIFY(device->requests().empty());
    QCOMPARE(direct.events.all(), QStringList{log("Firmware de démonstration : mise à jour impossible sur un Velandrix réel")});
}

QTEST_GUILESS_MAIN(UpdateSequenceTest)
#include "test_update_sequence.moc"
