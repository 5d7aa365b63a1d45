// The simulated device behind the HidBackend seam: interfaces, handles,
// overlapped-style completions, restarts and stale handles, faults on the
// wire, and the environment that plugs it in.

#include "platform/clock.h"
#include "sim/simulated_bench.h"
#include "sim/simulated_kest.h"
#include "sim_test_support.h"

#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace sim_test;
using platform::HidConnection;
using sim::SimulatedKest;

namespace {

// The one interface path that a lone simulated device lists. Tests compare listings against it and
// open it directly. The bench test further down expects the device on the first port to list this
// same path.
const std::u16string kPath =
    u"\\\\?\\hid#vid_04d8&pid_003c#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// The clock runs this much faster than real time in this program.
constexpr double kClockSpeed = 50;

// Returns a connection only when exactly one interface is listed. A device that is gone,
// restarting or without a HID interface therefore gives null rather than some other path. Callers
// check for null where it matters.
std::unique_ptr<HidConnection> open_device(SimulatedKest &kest)
{
    const auto paths = kest.present_interfaces();
    if (paths.size() != 1)
        return nullptr;
    return kest.open(paths.front());
}

// Sends the whole report with its own size. The device refuses any length but 65 (see
// wrong_lengths_rejected), and exchange_completes_inline reads back 65 written bytes.
bool write(HidConnection &connection, const Report &r, Recorder &done)
{
    return connection.start_write(r.data(), DWORD(r.size()), &done);
}

// A read target of 65 bytes: byte 0 is the slot byte and the other 64 form the frame. It is
// prefilled with 0xEE so a test can see whether the device wrote into it, as the aborted-read test
// checks at byte 1.
struct ReadBuffer {
    std::array<uint8_t, 65> bytes;
    ReadBuffer() { bytes.fill(0xEE); }
    Frame frame() const
    {
        Frame f;
        // Skips the slot byte and copies the remaining 64 bytes into the frame.
        std::copy(bytes.begin() + 1, bytes.end(), f.begin());
        return f;
    }
};

// Starts a read. If an answer is already queued it completes inside the call. Otherwise it stays
// pending until an answer comes, the handle closes, the device leaves the bus, or the read is
// aborted.
bool read(HidConnection &connection, ReadBuffer &buffer, Recorder &done)
{
    return connection.start_read(buffer.bytes.data(), DWORD(buffer.bytes.size()), &done);
}

// A change of flash that a state file keeps.
bool erase_application(SimulatedKest &kest)
{
    // Yields null, and so false, if the device lists no single interface.
    auto connection = open_device(kest);
    Recorder erased;
    // The short-circuit order matters here. The write starts only on a non-null connection, and
    // the wait runs only after a write was started. The connection is destroyed on return, after
    // the erase has completed.
    return connection && connection->start_write(report(BL_CMD_ERASE).data(), 65, &erased) && erased.wait();
}

// A query on `connection` is answered at once, with the running flag of the
// mode the device is in.
void check_answered_from(HidConnection &connection, bool bootloader)
{
    ReadBuffer buffer;
    Recorder written, answered;
    QVERIFY(write(connection, report(BL_CMD_QUERY_INFO), written));
    // The read starts after the query has been written, so its answer is already queued. The read
    // must complete inside start_read, which the next line checks.
    QVERIFY(read(connection, buffer, answered));
    QVERIFY(answered.done());
    // Bytes 3 and 4 of the answer hold the application version. Bit 15 set, excluding 0xFFFF,
    // counts as running. For example, 0x8103 & 0x8000 is nonzero and is not 0xFFFF, which gives
    // true, matching bootloader == false.
    const uint16_t application_version = word_at(buffer.frame(), 3);
    QCOMPARE(bool(application_version & 0x8000) && application_version != 0xFFFF, !bootloader);
}

// Waits until the device is on the bus again: by default at most a patience
// of 5 s of real time, for a restart that takes a few milliseconds of it.
bool wait_present(SimulatedKest &kest, sim::Micros limit_us = sim::Micros(kClockSpeed * 5000) * ms)
{
    // Looks once more after the deadline: a descheduled test may wake past it.
    const sim::Micros deadline = platform::now_us() + limit_us;
    // With kClockSpeed at 50, the default limit is 250000 ms of the sped-up clock.
    for (;;) {
        const bool past_deadline = platform::now_us() >= deadline;
        if (!kest.present_interfaces().empty())
            return true;
        if (past_deadline)
            return false;
        // Polls every 5 ms of clock time, which at speed 50 is a tenth of a real millisecond.
        platform::sleep_until(platform::now_us() + 5 * ms);
    }
}

} // namespace

// A Qt test object in which each private slot is one test. A slot ending in _data supplies the
// rows for the slot of the same name, and initTestCase runs once before all of them.
class TestSimulatedKest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void interface_and_identity();
    void open_refused_without_access_rights();
    void on_usb_without_a_hid_interface_data();
    void on_usb_without_a_hid_interface();
    void open_refused_for_its_first_moments_after_each_appearance();
    void a_unit_gone_stays_listed_and_fails_to_open();
    void exchange_completes_inline();
    void read_waits_for_answer();
    void wrong_lengths_rejected();
    void restart_makes_handles_stale_data();
    void restart_makes_handles_stale();
    void unplugged_until_plugged_in_data();
    void unplugged_until_plugged_in();
    void aborted_operations_are_left_to_the_layer();
    void closing_completes_pending();
    void input_queue_keeps_newest_32();
    void every_handle_gets_the_answer();
    void unplug_on_the_wire();
    void mute_on_the_wire();
    void old_application_switched_by_user();
    void environment();
    void several_devices_on_one_bus();
    void several_devices_keep_their_flash_in_a_folder();
    void several_devices_never_share_one_state_file();
};

void TestSimulatedKest::initTestCase()
{
    // Set before any test, so every duration in a setting is in clock milliseconds. For example,
    // restart=50000 at speed 50 lasts 1000 ms of real time.
    platform::set_clock_speed(kClockSpeed);
}

void TestSimulatedKest::interface_and_identity()
{
    SimulatedKest kest(config("app-1.3"));
    const auto paths = kest.present_interfaces();
    QCOMPARE(paths.size(), size_t(1));
    QVERIFY(paths.front() == kPath);
    QVERIFY(kest.present());

    auto connection = kest.open(kPath);
    QVERIFY(connection);
    platform::HidIdentity identity;
    QVERIFY(connection->identity(&identity));
    QCOMPARE(int(identity.vendor_id), 0x04D8);
    QCOMPARE(int(identity.product_id), 0x003C);
    QVERIFY(identity.manufacturer == u"Velandrix");
    QVERIFY(identity.product == u"Kest I");

    // Windows paths are not case-sensitive; other paths are not this device.
    std::u16string upper = kPath;
    // Shifting by 32 maps a–z to A–Z. That is enough here because the path is plain ASCII.
    for (auto &c : upper)
        c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    QVERIFY(kest.open(upper));
    // Cleared first, so the comparison below shows that open itself set the code.
    SetLastError(0);
    // Differs from kPath in a single character.
    QVERIFY(!kest.open(u"\\\\?\\hid#vid_04d8&pid_003d#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
    QCOMPARE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

// Listed, but not to be opened: a hidraw node without the udev rule.
void TestSimulatedKest::open_refused_without_access_rights()
{
    // The no-access option keeps the device listed but makes every open fail.
    SimulatedKest kest(config("app-1.3,no-access"));
    QCOMPARE(kest.present_interfaces().size(), size_t(1));
    SetLastError(0);
    QVERIFY(!kest.open(kPath));
    QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // A path that is not the device's stays not found.
    QVERIFY(!kest.open(u"\\\\?\\hid#vid_04d8&pid_003d#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
    // The error is not cleared before this open, so the check relies on open overwriting the
    // access-denied code left by the line above.
    QCOMPARE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

void TestSimulatedKest::on_usb_without_a_hid_interface_data()
{
    // Each row gives the setting passed to config, plus the driver name and problem code the USB
    // listing must show.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<unsigned>("problem");
    QTest::newRow("no driver") << "bootloader,no-hid" << "" << 0u;
    QTest::newRow("another driver") << "bootloader,driver=WinUSB" << "WinUSB" << 0u;
    QTest::newRow("a problem code") << "bootloader,problem=43" << "" << 43u;
}

// Listed on USB by what holds it, with no interface to list or open, until
// the HID driver takes it; off USB while it is unplugged.
void TestSimulatedKest::on_usb_without_a_hid_interface()
{
    QFETCH(QString, setting);
    QFETCH(QString, driver);
    QFETCH(unsigned, problem);
    SimulatedKest kest(config(setting.toStdString()), {}, 2);
    QVERIFY(kest.present_interfaces().empty());
    SetLastError(0);
    // Still not found, because no HID interface is present yet.
    QVERIFY(!kest.open(uR"(\\?\hid#vid_04d8&pid_003c#7&1a2b3c4f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})"));
    QCOMPARE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    auto usb = kest.usb_devices();
    QCOMPARE(usb.size(), size_t(1));
    QCOMPARE(QString::fromStdString(usb[0].location), QStringLiteral("1-3"));
    QCOMPARE(usb[0].hid_interface, false);
    QCOMPARE(QString::fromStdString(usb[0].driver), driver);
    QCOMPARE(usb[0].problem, problem);
    // While the device had no interface, nothing reached it.
    QVERIFY(kest.received_reports().empty());

    // Once the HID driver is bound, the USB entry gains its interface and loses the foreign driver
    // and the problem code.
    kest.bind_hid_driver();
    QCOMPARE(kest.present_interfaces().size(), size_t(1));
    QVERIFY(kest.open(kest.present_interfaces().front()));
    usb = kest.usb_devices();
    QCOMPARE(usb.size(), size_t(1));
    QCOMPARE(usb[0].hid_interface, true);
    QCOMPARE(usb[0].driver, std::string());
    QCOMPARE(usb[0].problem, 0u);

    kest.unplug();
    QVERIFY(kest.usb_devices().empty());
}

// A new hidraw node is root's until udev gives the user its rights; the
// first look at it may fall right in between.
void TestSimulatedKest::open_refused_for_its_first_moments_after_each_appearance()
{
    // 50000 clock milliseconds. The retry loop below allows up to four times this before it gives
    // up.
    constexpr sim::Micros refused_for = 50000 * ms;
    SimulatedKest kest(config("app-1.3,restart=50000,access-after=50000"));
    // The body runs twice. The first pass restarts the device into its bootloader, so on the
    // second pass in_bootloader() is true and no further restart happens.
    for (const char *appearance : {"plugged in", "back from its restart"}) {
        const sim::Micros seen = platform::now_us();
        QVERIFY2(kest.present_interfaces().size() == 1, appearance);
        // Two immediate refusals show that the refusal is not a single one-shot failure.
        for (int again = 0; again < 2; ++again) {
            SetLastError(0);
            QVERIFY2(!kest.open(kPath), appearance);
            QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        }
        std::unique_ptr<HidConnection> connection;
        // Retries every 500 clock milliseconds until an open succeeds or 200000 have passed since
        // the device was seen.
        while (!connection && platform::now_us() - seen < 4 * refused_for) {
            platform::sleep_until(platform::now_us() + 500 * ms);
            connection = kest.open(kPath);
        }
        QVERIFY2(connection, appearance);
        // The expected mode is taken from the device's own state, so the answer must agree with
        // it.
        check_answered_from(*connection, kest.in_bootloader());
        if (!kest.in_bootloader()) {
            Recorder restart_written;
            // The restart command takes the device off the bus within the write itself, so
            // present() is already false on the next line.
            QVERIFY(write(*connection, report(BL_CMD_ENTER_BOOTLOADER), restart_written));
            QVERIFY(!kest.present());
            QVERIFY(wait_present(kest));
        }
    }
}

// Plugged in here before and unplugged since: Windows still lists it.
void TestSimulatedKest::a_unit_gone_stays_listed_and_fails_to_open()
{
    // Cleared so that no state folder set by another test is used.
    qunsetenv("VELANDRIX_SIM_STATE");
    // Devices are separated by semicolons. The first is gone, the second runs its bootloader, and
    // the third is gone and comes back after 50000 clock milliseconds.
    qputenv("VELANDRIX_SIMULATOR", "app-1.3,gone;bootloader;current,gone,plugged=50000");
    sim::SimulatedBench bench(sim::simulated_kests_from_environment());
    // Unset straight away so later tests do not inherit it; the bench already holds its devices.
    qunsetenv("VELANDRIX_SIMULATOR");

    const std::vector<platform::ListedInterface> listed = bench.listed_interfaces();
    QCOMPARE(listed.size(), size_t(3));
    // The listing keeps the order of the setting, and only the second device is present.
    QCOMPARE((std::vector<bool>{listed[0].present, listed[1].present, listed[2].present}),
             (std::vector<bool>{false, true, false}));
    QVERIFY(listed[0].path == kPath);
    // Only interfaces marked present are returned here.
    QCOMPARE(bench.present_interfaces(), std::vector<std::u16string>{listed[1].path});
    for (const size_t gone : {size_t(0), size_t(2)}) {
        SetLastError(0);
        QVERIFY(!bench.open(listed[gone].path));
        QCOMPARE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    }

    // Back on its port: the same interface, present again, in its place.
    QVERIFY(wait_present(*bench.kests()[2]));
    const std::vector<platform::ListedInterface> later = bench.listed_interfaces();
    QCOMPARE(later.size(), size_t(3));
    // The unit comes back under the same path and at the same index, while the first unit stays
    // gone.
    QVERIFY(later[2].path == listed[2].path && later[2].present && !later[0].present);
    QVERIFY(bench.open(later[2].path));
}

void TestSimulatedKest::exchange_completes_inline()
{
    // The serial comes back in answer bytes 9 through 16 in the written order. Here byte 9 is 0x11
    // and byte 16 is 0x88.
    SimulatedKest kest(config("app-1.3,serial=1122334455667788"));
    auto connection = open_device(kest);
    QVERIFY(connection);
    Recorder written;
    QVERIFY(write(*connection, report(BL_CMD_QUERY_INFO), written));
    QVERIFY(written.done());   // instant timing: within start_write
    QCOMPARE(written.error(), DWORD(ERROR_SUCCESS));
    QCOMPARE(written.bytes(), DWORD(65));

    ReadBuffer buffer;
    Recorder answered;
    QVERIFY(read(*connection, buffer, answered));
    QVERIFY(answered.done());
    QCOMPARE(answered.error(), DWORD(ERROR_SUCCESS));
    QCOMPARE(answered.bytes(), DWORD(65));
    QCOMPARE(int(buffer.bytes[0]), 0);   // slot byte, as Windows presents it
    const Frame answer = buffer.frame();
    QCOMPARE(int(answer[0]), int(BL_CMD_QUERY_INFO));
    // The app-1.3 setting reads back as 0x8103, with bit 15 set as check_answered_from expects of
    // a running application.
    QCOMPARE(int(word_at(answer, 3)), 0x8103);
    QCOMPARE(int(answer[9]), 0x11);
    QCOMPARE(int(answer[16]), 0x88);
    // received_reports keeps each report the device got, in full, until it is cleared.
    QCOMPARE(kest.received_reports(), std::vector<Report>{report(BL_CMD_QUERY_INFO)});
    kest.clear_received_reports();
    QVERIFY(kest.received_reports().empty());
}

void TestSimulatedKest::read_waits_for_answer()
{
    SimulatedKest kest(config("bootloader"));
    auto connection = open_device(kest);
    ReadBuffer buffer;
    Recorder answered;
    QVERIFY(read(*connection, buffer, answered));
    // No answer is queued yet, so the read stays pending.
    QVERIFY(!answered.done());
    // Commands without an answer leave the read pending.
    Recorder programmed;
    QVERIFY(write(*connection, report(BL_CMD_PROGRAM_COMPLETE), programmed));
    QVERIFY(programmed.done());
    QVERIFY(!answered.done());
    Recorder written;
    // The answer to this request completes the pending read inside the write call.
    QVERIFY(write(*connection, get_request(0x2040, 32), written));
    QVERIFY(answered.done());
    QCOMPARE(answered.error(), DWORD(ERROR_SUCCESS));
    const Frame answer = buffer.frame();
    const sim::Flash flash = kest.flash();
    // The frame has 64 bytes, and bytes 32 onward hold the 32 requested flash bytes, 0x2040
    // through 0x205F.
    QCOMPARE(std::vector<uint8_t>(answer.begin() + 32, answer.end()),
             std::vector<uint8_t>(flash.begin() + 0x2040, flash.begin() + 0x2060));
}

void TestSimulatedKest::wrong_lengths_rejected()
{
    SimulatedKest kest(config("bootloader"));
    auto connection = open_device(kest);
    const Report r = report(BL_CMD_ERASE);
    Recorder done;
    // Both 64 and 66 are refused at start, as is a 64-byte read buffer. In none of these cases is
    // the recorder ever called.
    QVERIFY(!connection->start_write(r.data(), 64, &done));
    QVERIFY(!connection->start_write(r.data(), 66, &done));
    std::array<uint8_t, 64> small{};
    QVERIFY(!connection->start_read(small.data(), DWORD(small.size()), &done));
    QCOMPARE(done.call_count(), 0);
    QVERIFY(kest.received_reports().empty());
    // The mark is still set because the refused erase never ran. After a real erase it is cleared,
    // as aborted_operations_are_left_to_the_layer checks.
    QVERIFY(kest.validity_mark());   // the erase never reached the device
}

void TestSimulatedKest::restart_makes_handles_stale_data()
{
    // Each row gives the setting, the command that restarts the device, and the mode it must come
    // back in. Only a device with signed flash comes back running its application.
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("comes_back_in_bootloader");
    QTest::newRow("enter from the application") << "app-1.3" << int(BL_CMD_ENTER_BOOTLOADER) << true;
    QTest::newRow("reset, signed") << "bootloader" << int(BL_CMD_RESET) << false;
    QTest::newRow("reset, blank") << "blank" << int(BL_CMD_RESET) << true;
}

void TestSimulatedKest::restart_makes_handles_stale()
{
    QFETCH(QString, scenario);
    QFETCH(int, command);
    QFETCH(bool, comes_back_in_bootloader);
    // Long enough (1 s of real time) that a loaded machine still finds it gone.
    SimulatedKest kest(config(scenario.toStdString() + ",restart=50000"));
    auto old_handle = open_device(kest);
    ReadBuffer buffer;
    Recorder pending_read;
    // This read is pending when the restart happens, and it must end with device-not-connected.
    QVERIFY(read(*old_handle, buffer, pending_read));

    Recorder restart_written;
    const sim::Micros restarted = platform::now_us();
    QVERIFY(write(*old_handle, report(uint8_t(command)), restart_written));
    QVERIFY(restart_written.done());
    QCOMPARE(restart_written.error(), DWORD(ERROR_SUCCESS));
    // Waits, because the read's completion may arrive only as the device leaves the bus.
    QVERIFY(pending_read.wait());
    QCOMPARE(pending_read.error(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    // While the device is still gone, in_bootloader() already gives the mode it will come back in.
    QCOMPARE(kest.in_bootloader(), comes_back_in_bootloader);

    // Gone from the bus: nothing listed, nothing opens, the old handle is dead.
    QVERIFY(!kest.present());
    QVERIFY(kest.present_interfaces().empty());
    SetLastError(0);
    QVERIFY(!kest.open(kPath));
    QCOMPARE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    Recorder rejected;
    SetLastError(0);
    // A stale handle refuses at start with device-not-connected and never calls the recorder.
    QVERIFY(!write(*old_handle, report(BL_CMD_QUERY_INFO), rejected));
    QCOMPARE(GetLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    QVERIFY(!read(*old_handle, buffer, rejected));
    QCOMPARE(rejected.call_count(), 0);
    platform::HidIdentity identity;
    QVERIFY(!old_handle->identity(&identity));

    QVERIFY(wait_present(kest));
    // At least the configured restart time has passed on the clock.
    QVERIFY(platform::now_us() - restarted >= 50000 * ms);
    // Still dead after the device is back; a new handle works, in the new mode.
    QVERIFY(!write(*old_handle, report(BL_CMD_QUERY_INFO), rejected));
    QVERIFY(!old_handle->identity(&identity));
    auto new_handle = open_device(kest);
    QVERIFY(new_handle);
    QVERIFY(new_handle->identity(&identity));
    check_answered_from(*new_handle, comes_back_in_bootloader);
}

void TestSimulatedKest::unplugged_until_plugged_in_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("comes_back_in_bootloader");
    // Each row gives the setting and the mode after power-up. Signed flash starts its application;
    // erased flash stays in the bootloader.
    QTest::newRow("signed flash, in the bootloader") << "bootloader" << false;
    QTest::newRow("erased flash") << "blank" << true;
}

// The cable pulled: the device stays off the bus for as long as it is out, and
// powers up when plugged in again, like after a restart.
void TestSimulatedKest::unplugged_until_plugged_in()
{
    QFETCH(QString, scenario);
    QFETCH(bool, comes_back_in_bootloader);
    // The restart is kept short, so the 1000 ms wait below shows that being unplugged, not
    // restarting, keeps the device away.
    SimulatedKest kest(config(scenario.toStdString() + ",restart=100"));
    auto old_handle = open_device(kest);
    ReadBuffer buffer;
    Recorder pending_read;
    QVERIFY(read(*old_handle, buffer, pending_read));

    kest.unplug();
    QVERIFY(pending_read.wait());
    QCOMPARE(pending_read.error(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    // Out for longer than any restart.
    QVERIFY(!wait_present(kest, 1000 * ms));
    QVERIFY(!kest.open(kPath));
    Recorder rejected;
    QVERIFY(!write(*old_handle, report(BL_CMD_QUERY_INFO), rejected));
    QCOMPARE(rejected.call_count(), 0);

    // Plugging in powers the device up after the restart delay, just as a restart does.
    kest.plug_in();
    QVERIFY(wait_present(kest));
    QVERIFY(!write(*old_handle, report(BL_CMD_QUERY_INFO), rejected));
    QCOMPARE(kest.in_bootloader(), comes_back_in_bootloader);
    auto new_handle = open_device(kest);
    QVERIFY(new_handle);
    check_answered_from(*new_handle, comes_back_in_bootloader);
}

void TestSimulatedKest::aborted_operations_are_left_to_the_layer()
{
    // The mute=erase option makes the device never take the first erase.
    SimulatedKest kest(config("bootloader,mute=erase"));
    auto connection = open_device(kest);
    ReadBuffer buffer;
    Recorder read_done, erase_done;
    QVERIFY(read(*connection, buffer, read_done));
    QVERIFY(write(*connection, report(BL_CMD_ERASE), erase_done));
    QVERIFY(!erase_done.done());   // the device never takes it

    // Both were pending: the device lets go of them and never completes them
    // (the layer does, late), nor writes into the read's buffer.
    QVERIFY(connection->abort(&read_done));
    QVERIFY(connection->abort(&erase_done));
    Recorder written;
    QVERIFY(write(*connection, report(BL_CMD_QUERY_INFO), written));   // an answer the aborted read does not get
    QVERIFY(!read_done.wait(std::chrono::milliseconds(100)));
    QVERIFY(!erase_done.done());
    // Byte 1 still holds the fill value, so nothing was written into the buffer.
    QCOMPARE(int(buffer.bytes[1]), 0xEE);
    QVERIFY(kest.validity_mark());   // the erase was not carried out

    // The handle still works afterwards, the fault fired once, and what has
    // completed, or was aborted already, is no longer the device's.
    Recorder again;
    // This second erase completes, showing that the mute fault fired only once.
    QVERIFY(write(*connection, report(BL_CMD_ERASE), again));
    QCOMPARE(again.error(), DWORD(ERROR_SUCCESS));
    QVERIFY(!kest.validity_mark());
    // Both calls return false: one operation has completed and the other was aborted already.
    QVERIFY(!connection->abort(&again));
    QVERIFY(!connection->abort(&read_done));
    // Gives any late completion time to arrive before the counts are checked.
    platform::sleep_until(platform::now_us() + 50 * ms);
    QCOMPARE(again.call_count(), 1);
    QVERIFY(!read_done.done());
}

void TestSimulatedKest::closing_completes_pending()
{
    SimulatedKest kest(config("bootloader"));
    auto connection = open_device(kest);
    ReadBuffer buffer;
    Recorder read_done;
    QVERIFY(read(*connection, buffer, read_done));
    // Destroying the handle completes its pending read inside the reset, with the aborted code.
    connection.reset();
    QCOMPARE(read_done.call_count(), 1);
    QCOMPARE(read_done.error(), DWORD(ERROR_OPERATION_ABORTED));
    // The device answers on, without the closed handle.
    auto other = open_device(kest);
    Recorder written;
    QVERIFY(write(*other, report(BL_CMD_QUERY_INFO), written));
    // The later answer does not reach the closed handle's recorder.
    QCOMPARE(read_done.call_count(), 1);
}

void TestSimulatedKest::input_queue_keeps_newest_32()
{
    SimulatedKest kest(config("bootloader"));
    auto connection = open_device(kest);
    // Forty requests queue forty answers, but only the newest 32 are kept. The reads below
    // therefore see requests 8 to 39 in order.
    for (uint32_t i = 0; i < 40; ++i) {
        Recorder written;
        QVERIFY(write(*connection, get_request(0x2000 + 32 * i, 32), written));
    }
    ReadBuffer buffer;
    for (uint32_t i = 8; i < 40; ++i) {
        Recorder answered;
        QVERIFY(read(*connection, buffer, answered));
        QVERIFY(answered.done());
        const Frame answer = buffer.frame();
        // Bytes 1 and 2 hold the address, low byte first. For example, with i = 8 the address is
        // 0x2100, so byte 1 is 0x00 and byte 2 is 0x21.
        QCOMPARE(uint32_t(answer[1] | answer[2] << 8), 0x2000 + 32 * i);
    }
    Recorder nothing_left;
    // The queue is empty now, so the read stays pending.
    QVERIFY(read(*connection, buffer, nothing_left));
    QVERIFY(!nothing_left.done());
    // Still pending: the device gives it up.
    QVERIFY(connection->abort(&nothing_left));
}

void TestSimulatedKest::every_handle_gets_the_answer()
{
    SimulatedKest kest(config("app-1.3"));
    auto first = open_device(kest);
    auto second = open_device(kest);
    Recorder written;
    // A single query is written on the first handle, yet each handle's read receives the answer.
    QVERIFY(write(*first, report(BL_CMD_QUERY_INFO), written));
    for (HidConnection *connection : {first.get(), second.get()}) {
        ReadBuffer buffer;
        Recorder answered;
        QVERIFY(read(*connection, buffer, answered));
        QVERIFY(answered.done());
        QCOMPARE(int(buffer.frame()[0]), int(BL_CMD_QUERY_INFO));
    }
}

void TestSimulatedKest::unplug_on_the_wire()
{
    // The program write to 0x2020 pulls the device off the bus instead of being carried out. The
    // device then comes back after 50000 clock milliseconds.
    SimulatedKest kest(config("bootloader,unplug=program@0x2020,restart=50000"));
    auto connection = open_device(kest);
    Recorder erased, first, second;
    QVERIFY(write(*connection, report(BL_CMD_ERASE), erased));
    // Signing makes the device start its application after the power cycle, as the last line
    // checks.
    QVERIFY(write(*connection, report(BL_CMD_SIGN), erased));
    // The program write below the fault address completes normally.
    QVERIFY(write(*connection, report(BL_CMD_PROGRAM, 0x2000, std::vector<uint8_t>(32, 0)), first));
    QCOMPARE(first.error(), DWORD(ERROR_SUCCESS));
    QVERIFY(write(*connection, report(BL_CMD_PROGRAM, 0x2020, std::vector<uint8_t>(32, 0)), second));
    QVERIFY(second.done());
    QCOMPARE(second.error(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    QCOMPARE(int(kest.flash()[0x2020]), 0xFF);   // not carried out
    QVERIFY(!kest.present());
    Recorder rejected;
    QVERIFY(!write(*connection, report(BL_CMD_QUERY_INFO), rejected));
    // Back as from a power cycle: signed, so the application runs.
    QVERIFY(wait_present(kest));
    QVERIFY(!kest.in_bootloader());
}

void TestSimulatedKest::mute_on_the_wire()
{
    // The first get request for 0x2000 is taken but never answered.
    SimulatedKest kest(config("bootloader,mute=get@0x2000"));
    auto connection = open_device(kest);
    Recorder written, answered;
    ReadBuffer buffer;
    QVERIFY(write(*connection, get_request(0x2000, 32), written));
    QCOMPARE(written.error(), DWORD(ERROR_SUCCESS));
    QVERIFY(read(*connection, buffer, answered));
    // Gives a delayed answer time to arrive before the check below.
    platform::sleep_until(platform::now_us() + 50 * ms);
    QVERIFY(!answered.done());
    // Still pending: the device gives it up.
    QVERIFY(connection->abort(&answered));
    // Once only: the next request is answered.
    Recorder written_again, answered_again;
    QVERIFY(write(*connection, get_request(0x2000, 32), written_again));
    QVERIFY(read(*connection, buffer, answered_again));
    QVERIFY(answered_again.done());
    QCOMPARE(answered_again.error(), DWORD(ERROR_SUCCESS));
}

void TestSimulatedKest::old_application_switched_by_user()
{
    // Application 1.2 ignores the enter command. After 50000 clock milliseconds the user's keys
    // restart the device, and it comes back 200 clock milliseconds later in the bootloader.
    SimulatedKest kest(config("app-1.2,keys=50000,restart=200"));
    auto connection = open_device(kest);
    Recorder ignored, probe_read;
    ReadBuffer buffer;
    QVERIFY(write(*connection, report(BL_CMD_ENTER_BOOTLOADER), ignored));
    QVERIFY(!kest.in_bootloader());
    const sim::Micros probed = platform::now_us();
    // A probe request whose read is left pending until the keys restart the device.
    QVERIFY(write(*connection, get_request(0x2000, 32), ignored));
    QVERIFY(read(*connection, buffer, probe_read));
    // The user's keys restart the device under the pending read, with no further call.
    QVERIFY(probe_read.wait());
    QCOMPARE(probe_read.error(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    // completed_at gives the clock time of the completion, which cannot come before the key delay.
    QVERIFY(probe_read.completed_at() - probed >= 50000 * ms);
    QVERIFY(wait_present(kest));
    QVERIFY(kest.in_bootloader());
}

void TestSimulatedKest::environment()
{
    qunsetenv("VELANDRIX_SIM_STATE");
    qunsetenv("VELANDRIX_SIMULATOR");
    // Without the variable, no devices are made.
    QVERIFY(sim::simulated_kests_from_environment().empty());

    qputenv("VELANDRIX_SIMULATOR", "newer,rev=3");
    const auto kests = sim::simulated_kests_from_environment();
    QCOMPARE(kests.size(), size_t(1));
    auto connection = open_device(*kests[0]);
    Recorder written, answered;
    ReadBuffer buffer;
    QVERIFY(write(*connection, report(BL_CMD_QUERY_INFO), written));
    QVERIFY(read(*connection, buffer, answered));
    // The newer setting reads back as version 0x8105, and byte 7 carries the rev option.
    QCOMPARE(int(word_at(buffer.frame(), 3)), 0x8105);
    QCOMPARE(int(buffer.frame()[7]), 3);

    qputenv("VELANDRIX_SIMULATOR", "newer,rev=x");
    StderrCapture captured;
    // A bad option yields no devices at all and one line on stderr.
    QVERIFY(sim::simulated_kests_from_environment().empty());
    QCOMPARE(captured.text(), QString("VELANDRIX_SIMULATOR: bad option \"rev=x\": rev takes a number 0-255\n"));
    qunsetenv("VELANDRIX_SIMULATOR");
}

// Each device answers on its own path with its own serial, and a report
// written to one reaches no other.
void TestSimulatedKest::several_devices_on_one_bus()
{
    qunsetenv("VELANDRIX_SIM_STATE");
    // Three devices: serials ending 0x0A and 0x0B, and a third that refuses opens.
    qputenv("VELANDRIX_SIMULATOR", "bootloader,serial=000000000000000A;app-1.3,serial=000000000000000B;current,no-access");
    sim::SimulatedBench bench(sim::simulated_kests_from_environment());
    qunsetenv("VELANDRIX_SIMULATOR");
    QCOMPARE(bench.kests().size(), size_t(3));
    const auto paths = bench.present_interfaces();
    QCOMPARE(paths.size(), size_t(3));
    // The device on the first port lists kPath.
    QVERIFY(paths[0] == kPath);   // the first port is a single device's
    QVERIFY(paths[1] != paths[0] && paths[2] != paths[0] && paths[2] != paths[1]);

    auto second = bench.open(paths[1]);
    QVERIFY(second);
    Recorder written, answered;
    ReadBuffer buffer;
    QVERIFY(write(*second, report(BL_CMD_QUERY_INFO), written));
    QVERIFY(read(*second, buffer, answered));
    QVERIFY(answered.wait());
    // The second device is the one configured to run application 1.3.
    QCOMPARE(int(word_at(buffer.frame(), 3) & 0x8000), 0x8000);   // the one running its application
    // Byte 16 is the last serial byte, 0x0B.
    QCOMPARE(int(buffer.frame()[16]), 0x0B);
    // The query went to the second device only.
    QCOMPARE(bench.kests()[0]->received_reports().size(), size_t(0));
    QCOMPARE(bench.kests()[1]->received_reports().size(), size_t(1));

    SetLastError(0);
    QVERIFY(!bench.open(paths[2]));
    QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    QVERIFY(!bench.open(u"\\\\?\\hid#vid_04d8&pid_003d#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
    QCOMPARE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

void TestSimulatedKest::several_devices_keep_their_flash_in_a_folder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A folder, so each device can keep its flash in it.
    qputenv("VELANDRIX_SIM_STATE", folder.path().toUtf8());
    qputenv("VELANDRIX_SIMULATOR", "bootloader;bootloader");
    {
        const auto kests = sim::simulated_kests_from_environment();
        QCOMPARE(kests.size(), size_t(2));
        QVERIFY(erase_application(*kests[1]));
        QCOMPARE(int(kests[1]->flash()[0x2000]), 0xFF);
    }
    const auto again = sim::simulated_kests_from_environment();
    qunsetenv("VELANDRIX_SIMULATOR");
    qunsetenv("VELANDRIX_SIM_STATE");
    QCOMPARE(again.size(), size_t(2));
    QCOMPARE(int(again[1]->flash()[0x2000]), 0xFF);
    // The first device's flash was never erased and still differs from 0xFF.
    QVERIFY(again[0]->flash()[0x2000] != 0xFF);
    // One file in the folder after two devices were configured.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 1);
}

void TestSimulatedKest::several_devices_never_share_one_state_file()
{
    QTemporaryDir folder;
    // A file path, not a folder. The test expects this setting to be rejected.
    const QString file = folder.filePath("kest1.state");
    qputenv("VELANDRIX_SIM_STATE", file.toUtf8());
    qputenv("VELANDRIX_SIMULATOR", "bootloader;bootloader");
    StderrCapture captured;
    {
        const auto kests = sim::simulated_kests_from_environment();
        QCOMPARE(kests.size(), size_t(2));
        QVERIFY(erase_application(*kests[0]));
    }
    qunsetenv("VELANDRIX_SIMULATOR");
    qunsetenv("VELANDRIX_SIM_STATE");
    // Exactly one line on stderr for the two devices made.
    QCOMPARE(captured.text().count('\n'), 1);
    QVERIFY2(captured.text().startsWith("VELANDRIX_SIM_STATE: " + file + " is not a folder"), qPrintable(captured.text()));
    // Nothing is created at the given path.
    QVERIFY(!QFile::exists(file));
}

// Builds main without a GUI application. The moc include is needed because Q_OBJECT is declared in
// this source file.
QTEST_GUILESS_MAIN(TestSimulatedKest)
#include "test_simulated_kest.moc"
