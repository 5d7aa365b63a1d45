// The device model on its own: answers, flash behaviour, modes, restarts,
// the simulated user and the faults, with time passed in by the test.

#include "firmware/firmware_image.h"
#include "sim/kest_device.h"
#include "sim_test_support.h"

#include <QtTest>

using namespace sim_test;
using sim::KestDevice;
using sim::Reception;

// Registers sim::Scenario with Qt's metatype system, so a Scenario value can be held in a QVariant
// as QtTest data columns require.
Q_DECLARE_METATYPE(sim::Scenario)

namespace {

// Sends a QUERY_INFO report at clock time `now` (microseconds) and returns the answer frame. A
// missing answer ends the whole test run through qFatal, not just the current test, so callers can
// use the returned frame without checking it.
Frame query(KestDevice &device, sim::Micros now = 0)
{
    const Reception r = device.receive(report(BL_CMD_QUERY_INFO), now);
    if (!r.answer)
        qFatal("the device did not answer QUERY_INFO");
    return *r.answer;
}

// Reads the little-endian word at offset 3 of the QUERY_INFO answer, which scenario_identity
// checks as the application version: for example 0x8103 for app-1.3 and 0xFFFF once the
// application area is erased.
uint16_t application_version(KestDevice &device)
{
    return word_at(query(device), 3);
}

// Copies `size` bytes of simulated flash starting at `address`; nothing checks the range, so
// callers only pass blocks inside the flash.
std::vector<uint8_t> flash_bytes(const KestDevice &device, uint32_t address, size_t size)
{
    return {device.flash().begin() + address, device.flash().begin() + address + size};
}

// Takes the last `size` bytes of a frame, because GET_DATA answers carry their block right-aligned
// the way reports do; for size 32 that is the final 32 bytes.
std::vector<uint8_t> block_of(const Frame &frame, size_t size)
{
    return {frame.end() - size, frame.end()};
}

// A bootloader with the application area erased, ready to be programmed.
KestDevice erased_bootloader(const std::string &options = "")
{
    // `options` is appended as is, so it must begin with a comma, as in ",corrupt=0x2020".
    return KestDevice(config("blank" + options));
}

} // namespace

// Each private slot is run as one test by QtTest; a slot ending in _data supplies the rows for the
// slot of the same name without the suffix.
class TestKestDevice : public QObject {
    Q_OBJECT

private slots:
    void scenario_identity_data();
    void scenario_identity();
    void scenario_flash_contents();
    void hardware_version_and_serial();
    void query_application_version_in_bootloader();
    void get_data_only_in_bootloader();
    void get_data_right_aligned_data();
    void get_data_right_aligned();
    void get_data_out_of_range_data();
    void get_data_out_of_range();
    void programming_only_clears_bits();
    void programming_outside_application_area_data();
    void programming_outside_application_area();
    void application_ignores_bootloader_commands();
    void erase_clears_mark_sign_sets_it();
    void reset_restarts_by_mark_data();
    void reset_restarts_by_mark();
    void enter_bootloader();
    void old_application_user_holds_keys();
    void unknown_commands_ignored();
    void records_every_report();
    void fault_unplug_data();
    void fault_unplug();
    void fault_unplug_at_address();
    void fault_mute_answer_data();
    void fault_mute_answer();
    void fault_mute_command_data();
    void fault_mute_command();
    void fault_corrupt_data();
    void fault_corrupt();
    void fault_erase_fails_data();
    void fault_erase_fails();
};

// Expected QUERY_INFO fields per scenario: bootloader version word, application version word,
// whether the device-type word matches kKestDeviceType, and whether the device starts in the
// bootloader.
void TestKestDevice::scenario_identity_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("bootloader_version");
    QTest::addColumn<int>("application_version");
    QTest::addColumn<bool>("kest");
    QTest::addColumn<bool>("in_bootloader");
    // Built from firmware_version with the top bit set like the other application rows (app-1.3 is
    // 0x8103), so this row follows the embedded image instead of a fixed number.
    const int current = 0x8000 | firmware_version;
    QTest::newRow("app-1.3") << "app-1.3" << 0x0103 << 0x8103 << true << false;
    QTest::newRow("app-1.2") << "app-1.2" << 0x0103 << 0x8102 << true << false;
    QTest::newRow("bootloader") << "bootloader" << 0x0103 << 0x0103 << true << true;
    QTest::newRow("blank") << "blank" << 0x0103 << 0xFFFF << true << true;
    QTest::newRow("current") << "current" << 0x0103 << current << true << false;
    QTest::newRow("newer") << "newer" << 0x0103 << 0x8105 << true << false;
    QTest::newRow("bootloader-1.2") << "bootloader-1.2" << 0x0102 << 0x8103 << true << false;
    QTest::newRow("other") << "other" << 0x0103 << 0x8103 << false << false;
}

void TestKestDevice::scenario_identity()
{
    QFETCH(QString, scenario);
    QFETCH(int, bootloader_version);
    QFETCH(int, application_version);
    QFETCH(bool, kest);
    QFETCH(bool, in_bootloader);

    // config() aborts the run if the scenario name is refused, so a misspelt row shows up as a
    // fatal error rather than a comparison failure.
    KestDevice device(config(scenario.toStdString()));
    const Frame answer = query(device);
    QCOMPARE(int(answer[0]), int(BL_CMD_QUERY_INFO));
    QCOMPARE(int(word_at(answer, 1)), bootloader_version);
    QCOMPARE(int(word_at(answer, 3)), application_version);
    // Only the "other" scenario is expected to report a different device-type word.
    QCOMPARE(word_at(answer, 5) == sim::kKestDeviceType, kest);
    QCOMPARE(device.in_bootloader(), in_bootloader);
    // With no restart under way, the device is expected to be present at time 0.
    QVERIFY(device.present(0));
    // Nothing beyond the serial number.
    for (size_t i = 17; i < answer.size(); ++i)
        QCOMPARE(int(answer[i]), 0);
}

// Index order matters below: 0 is app-1.2, 1 is app-1.3, 2 is current, 3 is newer, 4 is blank.
void TestKestDevice::scenario_flash_contents()
{
    const std::vector<std::string> scenarios = {"app-1.2", "app-1.3", "current", "newer", "blank"};
    std::vector<sim::Flash> flashes;
    for (const auto &scenario : scenarios)
        flashes.push_back(KestDevice(config(scenario)).flash());

    // The first scenario's bootloader area serves as the reference for the first 0x2000 bytes of
    // all five flashes.
    const sim::Flash &bootloader_area = flashes.front();
    for (size_t i = 0; i < flashes.size(); ++i) {
        // Every scenario carries the same bootloader, and it is not erased flash.
        QVERIFY(std::equal(flashes[i].begin(), flashes[i].begin() + 0x2000, bootloader_area.begin()));
        // Fewer than 0x100 bytes of 0xFF in the 0x2000-byte bootloader area shows that it holds
        // content and is not left erased.
        QVERIFY(std::count(flashes[i].begin(), flashes[i].begin() + 0x2000, 0xFF) < 0x100);
        // Each pair of scenarios must differ somewhere from 0x2000 to the end of flash, including
        // the blank one.
        for (size_t j = i + 1; j < flashes.size(); ++j)
            QVERIFY2(!std::equal(flashes[i].begin() + 0x2000, flashes[i].end(), flashes[j].begin() + 0x2000),
                     (scenarios[i] + " and " + scenarios[j]).c_str());
    }
    // The current scenario runs exactly the embedded image.
    QVERIFY(std::equal(flashes[2].begin() + 0x2000, flashes[2].end(), firmware_image + 0x2000));
    // Older and newer applications are not the embedded image with another version word.
    for (size_t i : {size_t(0), size_t(1), size_t(3)})
        QVERIFY(std::mismatch(flashes[i].begin() + 0x2000, flashes[i].begin() + 0x7FFE, firmware_image + 0x2000)
                    .first < flashes[i].begin() + 0x2100);
    // Same scenario, same contents: the simulator is deterministic.
    QVERIFY(KestDevice(config("app-1.3")).flash() == flashes[1]);
}

// The answer layout checked here: byte 7 is the board revision and bytes 9 to 16 are the serial,
// one byte per two hex digits in written order.
void TestKestDevice::hardware_version_and_serial()
{
    // "0123456789ABCDEF" should appear as 0x01 in byte 9 up to 0xEF in byte 16, without any byte
    // swapping.
    KestDevice device(config("app-1.3,rev=7,serial=0123456789ABCDEF"));
    const Frame answer = query(device);
    QCOMPARE(int(answer[7]), 7);
    QCOMPARE(int(answer[8]), 1);
    const std::vector<uint8_t> serial(answer.begin() + 9, answer.begin() + 17);
    QCOMPARE(serial, (std::vector<uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));

    KestDevice default_revision(config("bootloader"));
    // Without a rev option the revision is expected to be 2.
    QCOMPARE(int(query(default_revision)[7]), 2);
}

// The application version becomes visible only after ERASE, PROGRAM of the last block and then
// SIGN. Programming alone leaves 0xFFFF.
void TestKestDevice::query_application_version_in_bootloader()
{
    KestDevice device(config("bootloader"));
    QCOMPARE(int(application_version(device)), 0x0103);
    device.receive(report(BL_CMD_ERASE), 0);
    QCOMPARE(int(application_version(device)), 0xFFFF);
    // Programming alone does not make the firmware valid.
    std::vector<uint8_t> last_block(32, 0xFF);
    last_block[30] = 0x07;   // minor
    last_block[31] = 0x02;   // major
    // A 32-byte block at 0x7FE0 covers 0x7FE0 to 0x7FFF, so index 30 lands at 0x7FFE and index 31
    // at 0x7FFF. Read as a little-endian word that gives 0x0207, with no 0x8000 bit added.
    device.receive(report(BL_CMD_PROGRAM, 0x7FE0, last_block), 0);
    QCOMPARE(int(application_version(device)), 0xFFFF);
    device.receive(report(BL_CMD_SIGN), 0);
    QCOMPARE(int(application_version(device)), 0x0207);
}

// A running application swallows GET_DATA: the host's write completes but no answer ever comes.
// Only the bootloader answers with the flash bytes.
void TestKestDevice::get_data_only_in_bootloader()
{
    KestDevice application(config("app-1.3"));
    const Reception ignored = application.receive(get_request(0x2000, 32), 0);
    QVERIFY(!ignored.answer);
    QCOMPARE(ignored.write, Reception::Write::Completes);

    KestDevice bootloader(config("bootloader"));
    const Reception answered = bootloader.receive(get_request(0x2000, 32), 0);
    QVERIFY(answered.answer);
    QCOMPARE(block_of(*answered.answer, 32), flash_bytes(bootloader, 0x2000, 32));
}

// Covers the first and last application blocks, an unaligned short block, 58 bytes (the largest
// size accepted; 59 is refused in the out-of-range rows), the readable bootloader area and the two
// version bytes at the top of flash.
void TestKestDevice::get_data_right_aligned_data()
{
    QTest::addColumn<uint>("address");
    QTest::addColumn<int>("size");
    QTest::newRow("first block") << 0x2000u << 32;
    QTest::newRow("last block") << 0x7FE0u << 32;
    QTest::newRow("short block") << 0x3001u << 5;
    QTest::newRow("largest block") << 0x4000u << 58;
    QTest::newRow("bootloader area") << 0x0100u << 16;
    QTest::newRow("version bytes") << 0x7FFEu << 2;
}

// The answer header is expected to be the command in byte 0, the address little-endian in bytes 1
// to 4 and the size in byte 5. The data sits at the end of the frame and every byte between byte 6
// and the data is zero.
void TestKestDevice::get_data_right_aligned()
{
    QFETCH(uint, address);
    QFETCH(int, size);
    KestDevice device(config("bootloader"));
    // The narrowing cast is harmless here because every row's size is at most 58.
    const Reception r = device.receive(get_request(address, static_cast<uint8_t>(size)), 0);
    QVERIFY(r.answer);
    const Frame &answer = *r.answer;
    QCOMPARE(int(answer[0]), int(BL_CMD_GET_DATA));
    QCOMPARE(uint(answer[1] | answer[2] << 8 | answer[3] << 16 | answer[4] << 24), address);
    QCOMPARE(int(answer[5]), size);
    QCOMPARE(block_of(answer, size_t(size)), flash_bytes(device, address, size_t(size)));
    for (size_t i = 6; i < answer.size() - size_t(size); ++i)
        QCOMPARE(int(answer[i]), 0);
}

// 0x8000 is just past the last block at 0x7FE0; 0x7FF0 plus 32 crosses the flash end; in 32-bit
// arithmetic 0xFFFFFFF0 plus 32 wraps to 0x10, which a plain end comparison would take as in
// range; 59 is one past the largest block and 255 is the largest size byte.
void TestKestDevice::get_data_out_of_range_data()
{
    QTest::addColumn<uint>("address");
    QTest::addColumn<int>("size");
    QTest::newRow("past the end") << 0x8000u << 32;
    QTest::newRow("across the end") << 0x7FF0u << 32;
    QTest::newRow("far address") << 0xFFFFFFF0u << 32;
    QTest::newRow("larger than a frame") << 0x2000u << 59;
    QTest::newRow("size 255") << 0x2000u << 255;
}

// A refused request still gets an answer, but with size byte 0 and an all-zero rest of the frame.
// A valid request afterwards must still be answered.
void TestKestDevice::get_data_out_of_range()
{
    QFETCH(uint, address);
    QFETCH(int, size);
    KestDevice device(config("bootloader"));
    const Reception r = device.receive(get_request(address, static_cast<uint8_t>(size)), 0);
    // Answered, so the host is not left waiting, but with no data at all.
    QVERIFY(r.answer);
    QCOMPARE(int((*r.answer)[0]), int(BL_CMD_GET_DATA));
    QCOMPARE(int((*r.answer)[5]), 0);
    QVERIFY(std::all_of(r.answer->begin() + 6, r.answer->end(), [](uint8_t b) { return b == 0; }));
    // The device goes on working.
    QVERIFY(device.receive(get_request(0x2000, 32), 0).answer);
}

// Programming behaves like flash: each write ANDs with the stored bytes, and only ERASE restores
// 0xFF.
void TestKestDevice::programming_only_clears_bits()
{
    // Starting from erased flash makes the first write's result equal to the data itself.
    KestDevice device = erased_bootloader();
    device.receive(report(BL_CMD_PROGRAM, 0x2400, std::vector<uint8_t>(32, 0xF0)), 0);
    QCOMPARE(flash_bytes(device, 0x2400, 32), std::vector<uint8_t>(32, 0xF0));
    // A second write ANDs with what is there: 0xF0 & 0x3C.
    device.receive(report(BL_CMD_PROGRAM, 0x2400, std::vector<uint8_t>(32, 0x3C)), 0);
    QCOMPARE(flash_bytes(device, 0x2400, 32), std::vector<uint8_t>(32, 0x30));
    // Neighbours stay erased.
    QCOMPARE(flash_bytes(device, 0x23E0, 32), std::vector<uint8_t>(32, 0xFF));
    QCOMPARE(flash_bytes(device, 0x2420, 32), std::vector<uint8_t>(32, 0xFF));
    // Only an erase brings bits back.
    device.receive(report(BL_CMD_ERASE), 0);
    device.receive(report(BL_CMD_PROGRAM, 0x2400, std::vector<uint8_t>(32, 0x3C)), 0);
    QCOMPARE(flash_bytes(device, 0x2400, 32), std::vector<uint8_t>(32, 0x3C));

    // A short block lands right-aligned data at its address.
    const std::vector<uint8_t> data = pattern(7, 0x11);
    // Seven bytes at 0x3003 occupy 0x3003 to 0x3009, so 0x3002 and 0x300A must stay 0xFF; this
    // shows the right-aligned data is placed at the given address and not at the start of the
    // report.
    device.receive(report(BL_CMD_PROGRAM, 0x3003, data), 0);
    QCOMPARE(flash_bytes(device, 0x3003, 7), data);
    QCOMPARE(int(device.flash()[0x3002]), 0xFF);
    QCOMPARE(int(device.flash()[0x300A]), 0xFF);
}

// Rows that touch the bootloader area (below 0x2000), straddle 0x2000 or the flash end at 0x8000,
// lie past the flash, wrap in 32 bits, or claim 59 bytes.
void TestKestDevice::programming_outside_application_area_data()
{
    QTest::addColumn<uint>("address");
    QTest::addColumn<int>("size");
    QTest::newRow("bootloader area") << 0x0000u << 32;
    QTest::newRow("last bootloader block") << 0x1FE0u << 32;
    QTest::newRow("across the bootloader end") << 0x1FF0u << 32;
    QTest::newRow("across the flash end") << 0x7FF0u << 32;
    QTest::newRow("past the flash") << 0x8000u << 32;
    QTest::newRow("wrapping address") << 0xFFFFFFF0u << 32;
    QTest::newRow("larger than a frame") << 0x2000u << 59;
}

void TestKestDevice::programming_outside_application_area()
{
    QFETCH(uint, address);
    QFETCH(int, size);
    KestDevice device = erased_bootloader();
    const sim::Flash before = device.flash();
    // At most 58 data bytes are filled in; the size byte is then overwritten with the row's size,
    // so the 59-byte row claims more than the report carries.
    Report r = report(BL_CMD_PROGRAM, address, std::vector<uint8_t>(std::min(size, 58), 0x00));
    r[6] = static_cast<uint8_t>(size);
    device.receive(r, 0);
    // Every refused PROGRAM must leave the whole flash untouched, not just the addressed range.
    QVERIFY(device.flash() == before);
}

// An application treats every bootloader command as unknown: the write completes, nothing is
// answered, flash and validity mark stay as they were, and no restart happens (boot count 0),
// RESET included.
void TestKestDevice::application_ignores_bootloader_commands()
{
    KestDevice device(config("app-1.3"));
    const sim::Flash before = device.flash();
    for (uint8_t command : {BL_CMD_ERASE, BL_CMD_PROGRAM, BL_CMD_PROGRAM_COMPLETE, BL_CMD_SIGN, BL_CMD_RESET}) {
        const Reception r = device.receive(report(command, 0x2000, std::vector<uint8_t>(32, 0)), 0);
        QCOMPARE(r.write, Reception::Write::Completes);
        QVERIFY(!r.answer);
    }
    QVERIFY(device.flash() == before);
    QVERIFY(device.validity_mark());
    QVERIFY(!device.in_bootloader());
    QCOMPARE(device.boot(), 0u);
}

// ERASE clears the validity mark and fills 0x2000 to the end with 0xFF; SIGN sets the mark again,
// and a second ERASE clears it again.
void TestKestDevice::erase_clears_mark_sign_sets_it()
{
    KestDevice device(config("bootloader"));
    QVERIFY(device.validity_mark());
    device.receive(report(BL_CMD_ERASE), 0);
    QVERIFY(!device.validity_mark());
    QVERIFY(std::all_of(device.flash().begin() + 0x2000, device.flash().end(), [](uint8_t b) { return b == 0xFF; }));
    // The bootloader area is never erased.
    QVERIFY(std::equal(device.flash().begin(), device.flash().begin() + 0x2000, sim::blank_flash().begin()));
    device.receive(report(BL_CMD_SIGN), 0);
    QVERIFY(device.validity_mark());
    device.receive(report(BL_CMD_ERASE), 0);
    QVERIFY(!device.validity_mark());
}

void TestKestDevice::reset_restarts_by_mark_data()
{
    QTest::addColumn<bool>("sign");
    QTest::newRow("signed: application") << true;
    QTest::newRow("unsigned: bootloader") << false;
}

// The validity mark decides where RESET restarts: in the application when signed, in the
// bootloader when not. Either way the boot count goes to 1.
void TestKestDevice::reset_restarts_by_mark()
{
    QFETCH(bool, sign);
    KestDevice device(config("bootloader,restart=300"));
    device.receive(report(BL_CMD_ERASE), 0);
    if (sign)
        device.receive(report(BL_CMD_SIGN), 0);
    // Times are in microseconds, with ms equal to 1000, so this RESET arrives at 10000 µs.
    device.receive(report(BL_CMD_RESET), 10 * ms);
    QCOMPARE(device.boot(), 1u);
    QCOMPARE(device.in_bootloader(), !sign);
    QVERIFY(!device.present(10 * ms));
    QVERIFY(!device.present(309 * ms));
    // The device returns at 310 ms, the reset time of 10 ms plus restart=300. It is absent up to
    // 309 ms.
    QVERIFY(device.present(310 * ms));
    // Only the bootloader answers GET_DATA.
    QCOMPARE(bool(device.receive(get_request(0x2000, 32), 310 * ms).answer), !sign);
}

// ENTER_BOOTLOADER from app-1.3 restarts into the bootloader after restart=500 ms. Once there, the
// same command is ignored, and the app-1.2 application does not act on it at all.
void TestKestDevice::enter_bootloader()
{
    KestDevice device(config("app-1.3,restart=500"));
    device.receive(report(BL_CMD_ENTER_BOOTLOADER), 0);
    QCOMPARE(device.boot(), 1u);
    QVERIFY(device.in_bootloader());
    QVERIFY(!device.present(499 * ms));
    QVERIFY(device.present(500 * ms));
    // In the bootloader the application-version field reads 0x0103, as in the bootloader scenario.
    QCOMPARE(int(application_version(device)), 0x0103);

    // The bootloader ignores it.
    device.receive(report(BL_CMD_ENTER_BOOTLOADER), 600 * ms);
    QCOMPARE(device.boot(), 1u);
    QVERIFY(device.in_bootloader());

    // The 1.2 application cannot switch on request.
    KestDevice old(config("app-1.2"));
    old.receive(report(BL_CMD_ENTER_BOOTLOADER), 0);
    QCOMPARE(old.boot(), 0u);
    QVERIFY(!old.in_bootloader());
}

// For app-1.2 a simulated user holds keys: an unanswered GET_DATA probe at 50 ms schedules the
// switch at 50 + 1000 = 1050 ms. The restart then takes 200 ms, so the device is present again
// from 1250 ms.
void TestKestDevice::old_application_user_holds_keys()
{
    KestDevice device(config("app-1.2,keys=1000,restart=200"));
    // No event is pending before the probe; the probe is what schedules one.
    QVERIFY(!device.next_event());
    const Reception probe = device.receive(get_request(0x2000, 32), 50 * ms);
    QVERIFY(!probe.answer);
    QCOMPARE(device.next_event().value_or(-1), 1050 * ms);
    // Polling goes on meanwhile, answered by the application.
    QCOMPARE(int(word_at(query(device, 500 * ms), 3)), 0x8102);
    // advance() runs scheduled events up to the given time: 1049 ms is one millisecond short of
    // 1050, and 1100 ms passes it.
    device.advance(1049 * ms);
    QVERIFY(!device.in_bootloader());
    device.advance(1100 * ms);
    QVERIFY(device.in_bootloader());
    QCOMPARE(device.boot(), 1u);
    QVERIFY(!device.present(1249 * ms));
    QVERIFY(device.present(1250 * ms));
    QVERIFY(!device.next_event());

    // A recent application answers no probe either, but nobody holds keys for it.
    KestDevice recent(config("app-1.3,keys=10"));
    QVERIFY(!recent.receive(get_request(0x2000, 32), 0).answer);
    QVERIFY(!recent.next_event());
}

// Each listed byte is a command the bootloader does not handle. The write completes, nothing is
// answered, carried_out is false, and neither flash nor boot count changes.
void TestKestDevice::unknown_commands_ignored()
{
    KestDevice device(config("bootloader"));
    const sim::Flash before = device.flash();
    for (int command : {0x00, 0x01, 0x0A, 0x0B, 0x0D, 0x17, 0x19, 0x40, 0xFF}) {
        const Reception r = device.receive(report(static_cast<uint8_t>(command), 0x2000, std::vector<uint8_t>(32, 0)), 0);
        QCOMPARE(r.write, Reception::Write::Completes);
        QVERIFY(!r.answer);
        QVERIFY(!r.carried_out);
    }
    QVERIFY(device.flash() == before);
    QCOMPARE(device.boot(), 0u);
}

// Every report is recorded verbatim and in arrival order, whatever it holds: a wrong slot byte, a
// stray byte, an unknown command, or ENTER_BOOTLOADER, which also restarts the device.
void TestKestDevice::records_every_report()
{
    KestDevice device(config("app-1.3"));
    Report odd_slot = report(BL_CMD_QUERY_INFO);
    // Slot byte 0 replaces BL_REPORT_SLOT, yet the report must still be recorded.
    odd_slot[0] = 0x00;
    odd_slot[40] = 0xA5;   // left-over bytes are recorded as they came
    const std::vector<Report> sent = {report(BL_CMD_QUERY_INFO), odd_slot, get_request(0x2000, 32),
                                      report(0x55), report(BL_CMD_ENTER_BOOTLOADER)};
    for (const Report &r : sent)
        device.receive(r, 0);
    QCOMPARE(device.received_reports(), sent);
    device.clear_received_reports();
    QVERIFY(device.received_reports().empty());
}

void TestKestDevice::fault_unplug_data()
{
    QTest::addColumn<bool>("repeat");
    QTest::newRow("once") << false;
    QTest::newRow("repeat") << true;
}

// With unplug on PROGRAM, the write fails, the block is not written and the device restarts.
// Without repeat the fault fires once and the next PROGRAM works; with repeat it fires again and
// the boot count reaches 2.
void TestKestDevice::fault_unplug()
{
    QFETCH(bool, repeat);
    // Unsigned, so it comes back in the bootloader each time.
    KestDevice device(config(std::string("blank,unplug=program,restart=100") + (repeat ? ",repeat" : "")));
    const Reception first = device.receive(report(BL_CMD_PROGRAM, 0x2000, std::vector<uint8_t>(32, 0)), 0);
    QCOMPARE(first.write, Reception::Write::Fails);
    QVERIFY(!first.carried_out);
    QCOMPARE(int(device.flash()[0x2000]), 0xFF);
    QCOMPARE(device.boot(), 1u);
    QVERIFY(!device.present(99 * ms));
    QVERIFY(device.present(100 * ms));
    QVERIFY(device.in_bootloader());

    // Sent at 200 ms, after the restart=100 return, so the device is present again.
    const Reception second = device.receive(report(BL_CMD_PROGRAM, 0x2000, std::vector<uint8_t>(32, 0)), 200 * ms);
    QCOMPARE(second.write, repeat ? Reception::Write::Fails : Reception::Write::Completes);
    QCOMPARE(int(device.flash()[0x2000]), repeat ? 0xFF : 0x00);
    QCOMPARE(device.boot(), repeat ? 2u : 1u);
}

// The fault fires only on GET_DATA at exactly 0x2020: the read at 0x2000 and QUERY_INFO before it
// are unaffected.
void TestKestDevice::fault_unplug_at_address()
{
    // restart=0 makes the device present again at the same clock time, so the query right after
    // the fault is answered.
    KestDevice device(config("bootloader,unplug=get@0x2020,restart=0"));
    QVERIFY(device.receive(get_request(0x2000, 32), 0).answer);
    QVERIFY(device.receive(report(BL_CMD_QUERY_INFO), 0).answer);
    const Reception hit = device.receive(get_request(0x2020, 32), 0);
    QCOMPARE(hit.write, Reception::Write::Fails);
    QVERIFY(!hit.answer);
    // Signed flash: back as from a power cycle, running the application.
    QVERIFY(!device.in_bootloader());
    // The bootloader scenario's flash is signed, so the restart lands in the application, which
    // reports 0x8103.
    QCOMPARE(int(application_version(device)), 0x8103);
}

// Rows mute QUERY_INFO, GET_DATA at 0x2000 only, or GET_DATA with no address, once or repeated.
void TestKestDevice::fault_mute_answer_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<bool>("is_query");
    QTest::newRow("query once") << "mute=query" << false << true;
    QTest::newRow("query repeat") << "mute=query,repeat" << true << true;
    QTest::newRow("get once") << "mute=get@0x2000" << false << false;
    QTest::newRow("get repeat") << "mute=get,repeat" << true << false;
}

// A muted request completes its write but gets no answer. The second identical request is answered
// unless the fault repeats, and no restart is involved.
void TestKestDevice::fault_mute_answer()
{
    QFETCH(QString, fault);
    QFETCH(bool, repeat);
    QFETCH(bool, is_query);
    KestDevice device(config("bootloader," + fault.toStdString()));
    const Report request = is_query ? report(BL_CMD_QUERY_INFO) : get_request(0x2000, 32);
    const Reception first = device.receive(request, 0);
    QCOMPARE(first.write, Reception::Write::Completes);
    QVERIFY(!first.answer);
    const Reception second = device.receive(request, 0);
    QCOMPARE(second.write, Reception::Write::Completes);
    QCOMPARE(bool(second.answer), !repeat);
    QCOMPARE(device.boot(), 0u);
}

void TestKestDevice::fault_mute_command_data()
{
    QTest::addColumn<bool>("repeat");
    QTest::newRow("once") << false;
    QTest::newRow("repeat") << true;
}

// Muting SIGN leaves the host's write pending and the validity mark unset. Without repeat the
// second SIGN completes and sets the mark.
void TestKestDevice::fault_mute_command()
{
    QFETCH(bool, repeat);
    KestDevice device(config(std::string("blank,mute=sign") + (repeat ? ",repeat" : "")));
    // StaysPending means the write never completes, unlike Fails for unplug or Completes for mute
    // on an answering command.
    QCOMPARE(device.receive(report(BL_CMD_SIGN), 0).write, Reception::Write::StaysPending);
    QVERIFY(!device.validity_mark());
    const Reception second = device.receive(report(BL_CMD_SIGN), 0);
    QCOMPARE(second.write, repeat ? Reception::Write::StaysPending : Reception::Write::Completes);
    QCOMPARE(device.validity_mark(), !repeat);
    // Other commands are not touched by the fault.
    QCOMPARE(device.receive(report(BL_CMD_ERASE), 0).write, Reception::Write::Completes);
}

void TestKestDevice::fault_corrupt_data()
{
    QTest::addColumn<bool>("repeat");
    QTest::newRow("once") << false;
    QTest::newRow("repeat") << true;
}

// corrupt=0x2020 changes exactly one stored byte of the block programmed at 0x2020, while the
// blocks at 0x2000 and 0x2040 are stored exactly. After ERASE, reprogramming the block is correct
// again unless the fault repeats.
void TestKestDevice::fault_corrupt()
{
    QFETCH(bool, repeat);
    KestDevice device = erased_bootloader(std::string(",corrupt=0x2020") + (repeat ? ",repeat" : ""));
    // pattern(32, 0x20, 3) gives 0x20, 0x23, 0x26 and so on up to 0x20 + 93 = 0x7D, with no two
    // bytes equal.
    const std::vector<uint8_t> data = pattern(32, 0x20, 3);
    // Counts the positions where the stored block differs from `data`, so a single altered byte
    // gives exactly 1.
    auto wrong_bytes = [&](uint32_t address) {
        const std::vector<uint8_t> stored = flash_bytes(device, address, 32);
        int wrong = 0;
        for (size_t i = 0; i < 32; ++i)
            wrong += stored[i] != data[i];
        return wrong;
    };
    device.receive(report(BL_CMD_PROGRAM, 0x2000, data), 0);
    device.receive(report(BL_CMD_PROGRAM, 0x2020, data), 0);
    device.receive(report(BL_CMD_PROGRAM, 0x2040, data), 0);
    QCOMPARE(wrong_bytes(0x2000), 0);
    QCOMPARE(wrong_bytes(0x2020), 1);
    QCOMPARE(wrong_bytes(0x2040), 0);
    // The host reads the wrong byte back.
    QVERIFY(block_of(*device.receive(get_request(0x2020, 32), 0).answer, 32) != data);

    device.receive(report(BL_CMD_ERASE), 0);
    device.receive(report(BL_CMD_PROGRAM, 0x2020, data), 0);
    QCOMPARE(wrong_bytes(0x2020), repeat ? 1 : 0);
}

void TestKestDevice::fault_erase_fails_data()
{
    QTest::addColumn<bool>("repeat");
    QTest::newRow("once") << false;
    QTest::newRow("repeat") << true;
}

// erase-fails makes ERASE report completion while flash and validity mark stay unchanged. The
// second ERASE works unless the fault repeats.
void TestKestDevice::fault_erase_fails()
{
    QFETCH(bool, repeat);
    KestDevice device(config(std::string("bootloader,erase-fails") + (repeat ? ",repeat" : "")));
    const sim::Flash before = device.flash();
    const Reception first = device.receive(report(BL_CMD_ERASE), 0);
    QCOMPARE(first.write, Reception::Write::Completes);
    QVERIFY(device.flash() == before);
    QVERIFY(device.validity_mark());
    device.receive(report(BL_CMD_ERASE), 0);
    QCOMPARE(device.flash() == before, repeat);
    QCOMPARE(device.validity_mark(), repeat);
}

// Generates main() with a QCoreApplication and runs the slots; the moc include is required because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestKestDevice)
#include "test_kest_device.moc"
