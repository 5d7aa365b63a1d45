// Send_velandrix and SendRecv_velandrix over a scripted device: the report on
// the wire, the results, the debug lines, and what a failure leaves behind.

#include "tests/support/debug_capture.h"
#include "scripted_backend.h"

#include "link/hid_link.h"
#include "platform/bus.h"
#include "tests/support/test_hooks.h"

#include <QtTest>

#include <cstring>

using scripted::Report;
using scripted::Step;

namespace {

// The signatures the debug lines must name as their function, for Send_velandrix and
// SendRecv_velandrix respectively; check_single_line compares them verbatim.
const char kSendFunction[] = "int Send_velandrix(void*, T_BL_FRAME, DWORD)";
const char kSendRecvFunction[] = "int SendRecv_velandrix(void*, T_BL_FRAME, T_BL_FRAME*, DWORD)";

// Each call gets this time-out in milliseconds of clock time; at kClockSpeed 20 it lasts 50 ms of
// real time, and kTooLateUs is 3 s of real time.
constexpr DWORD kTimeoutMs = 1000;
// Clock time runs this much faster: a time-out costs 50 ms, long enough that
// a busy host does not stretch a prompt completion past it.
constexpr double kClockSpeed = 20;
// A completion that comes a minute after the time-out: far too late, whatever the host's load.
constexpr platform::Micros kTooLateUs = 60 * 1000 * 1000;
// A cancelled transfer completes this long after CancelIo (clock time), as a
// slow one does on Windows: long enough that a call that did not wait for it
// has returned by then.
constexpr platform::Micros kCancellationDelayUs = 200 * 1000;

// Every byte of the frame is set to fill, then the command byte is overwritten, so any byte of the
// frame shows on the wire or in the answer. Example: frame_with(0xA5, 0xA5) is 0xA5 throughout.
T_BL_FRAME frame_with(uint8_t command, uint8_t fill)
{
    T_BL_FRAME frame;
    std::memset(&frame, fill, sizeof(frame));
    frame.command = command;
    return frame;
}

// The answer buffer's starting content: a call that must not touch the answer leaves exactly this,
// and a read that filled it shows as bytes other than 0xA5.
T_BL_FRAME untouched_answer()
{
    return frame_with(0xA5, 0xA5);
}

// Counts up from first, one per byte, wrapping as uint8_t does; device_report(0x81) holds 0x81 in
// the slot byte, 0x82 in the first answer byte and 0xC1 in the last of the 65.
Report device_report(uint8_t first)
{
    Report report;
    for (size_t i = 0; i < report.size(); ++i)
        report[i] = uint8_t(first + i);
    return report;
}

// Compares the raw bytes of the whole frame, padding included.
bool same_frame(const T_BL_FRAME &a, const T_BL_FRAME &b)
{
    return std::memcmp(&a, &b, sizeof(T_BL_FRAME)) == 0;
}

} // namespace

class LinkExchangeTest : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<scripted::ScriptedBackend> backend;
    // The fixture's own handle, opened in init and closed in cleanup; it is the one device handle
    // check_nothing_left_behind expects to remain.
    HANDLE device = INVALID_HANDLE_VALUE;

    // After a call returns, nothing may still run or be held: no transfer in flight at the
    // backend, no event object, and no device handle besides the fixture's own.
    void check_nothing_left_behind()
    {
        QCOMPARE(backend->in_flight(), 0);
        QCOMPARE(platform::open_events(), 0);
        QCOMPARE(platform::open_device_handles(), 1);
    }

    // The call must have logged exactly one debug message, with that text, from that function, in
    // the default category.
    void check_single_line(const DebugCapture &capture, const char *text, const char *function)
    {
        const QList<DebugLine> lines = capture.lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text, QString::fromLatin1(text));
        QCOMPARE(lines[0].function, QString::fromLatin1(function));
        QCOMPARE(lines[0].category, QStringLiteral("default"));
        QCOMPARE(lines[0].type, QtDebugMsg);
    }

    // The count of endless waits already given up before the first test; cleanup requires it not
    // to grow, so a test that waited on a transfer that never started fails there.
    int endless_waits_before = 0;

private slots:
    void initTestCase()
    {
        // Set once for every test; time_outs_last_as_long_as_the_contract_says slows it to 2 for
        // its own call and restores it.
        platform::set_clock_speed(kClockSpeed);
        platform::test_hooks::delay_cancellations(kCancellationDelayUs);
        // A wait on a transfer that never started would hang the test: it fails it instead.
        platform::test_hooks::limit_endless_waits(3 * kTimeoutMs * 1000);
        endless_waits_before = platform::test_hooks::endless_waits_given_up();
    }

    void init()
    {
        // A fresh backend per test, so the scripts and records of one test never reach the next.
        backend = scripted::install_kest();
        device = scripted::open_path(scripted::kKestPath);
        QVERIFY(device != INVALID_HANDLE_VALUE);
    }

    void cleanup()
    {
        // The device is closed and the backend removed before the counters are read, so they show
        // whether the whole test closed what it opened.
        QVERIFY(CloseHandle(device));
        platform::install_backend(nullptr);
        backend.reset();
        QCOMPARE(platform::open_device_handles(), 0);
        QCOMPARE(platform::open_events(), 0);
        QCOMPARE(platform::test_hooks::endless_waits_given_up(), endless_waits_before);
    }

    void every_write_carries_the_slot_byte_and_the_frame_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("fill");
        // Each command with a different fill byte, and a zero command, so no value of the frame is
        // special to the write.
        QTest::newRow("query") << int(BL_CMD_QUERY_INFO) << 0x00;
        QTest::newRow("enter bootloader") << int(BL_CMD_ENTER_BOOTLOADER) << 0x00;
        QTest::newRow("erase") << int(BL_CMD_ERASE) << 0x11;
        QTest::newRow("program") << int(BL_CMD_PROGRAM) << 0xFF;
        QTest::newRow("get data") << int(BL_CMD_GET_DATA) << 0x40;
        QTest::newRow("sign") << int(BL_CMD_SIGN) << 0x00;
        QTest::newRow("reset") << int(BL_CMD_RESET) << 0x7E;
        QTest::newRow("zero command") << 0 << 0x00;
    }

    void every_write_carries_the_slot_byte_and_the_frame()
    {
        QFETCH(int, command);
        QFETCH(int, fill);
        T_BL_FRAME frame = frame_with(uint8_t(command), uint8_t(fill));
        // Address and size are set apart from the fill, so their bytes too must reach the report.
        bl_set_address(frame, 0x2000);
        frame.size = 32;
        // A copy taken before the calls; the wire reports and the caller's frame are compared with
        // it, so a call that altered frame would be caught.
        const T_BL_FRAME request = frame;
        T_BL_FRAME answer = untouched_answer();
        DebugCapture capture;

        // Both calls send the same frame: one write from each, and SendRecv_velandrix's unscripted
        // read completes at once.
        QCOMPARE(Send_velandrix(device, frame, kTimeoutMs), BL_OK);
        QCOMPARE(SendRecv_velandrix(device, frame, &answer, kTimeoutMs), BL_OK);

        const std::vector<Report> written = backend->written();
        QCOMPARE(written.size(), size_t(2));
        // Each report is the slot byte followed by the frame's bytes unchanged; the report's bytes
        // past the frame are not checked.
        for (const Report &report : written) {
            QCOMPARE(int(report[0]), int(BL_REPORT_SLOT));
            QVERIFY(std::memcmp(report.data() + 1, &request, sizeof(T_BL_FRAME)) == 0);
        }
        QVERIFY(same_frame(frame, request));
        QVERIFY(capture.lines().isEmpty());
        check_nothing_left_behind();
    }

    void send_failures_data()
    {
        QTest::addColumn<Step>("write");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("line");
        // A write that never completes, one refused, and one completing long after the time-out
        // all end as a time-out; only a completion reporting an error inside the time-out gives
        // BL_ERR_WAIT.
        QTest::newRow("never completes") << Step::hanging() << BL_ERR_TIMEOUT << "WriteFile Timeout";
        QTest::newRow("rejected at once") << Step::rejected() << BL_ERR_TIMEOUT << "WriteFile Timeout";
        QTest::newRow("completes too late") << Step::done().later(kTooLateUs) << BL_ERR_TIMEOUT
                                            << "WriteFile Timeout";
        QTest::newRow("completes with an error") << Step::done().with_error(ERROR_GEN_FAILURE) << BL_ERR_WAIT
                                                 << "Unknow WriteFile error";
        // The completion comes 1 ms of clock time after the start, well inside the 1000 ms
        // time-out, so the error and not the time ends the call.
        QTest::newRow("device gone after a wait") << Step::done().later(1000).with_error(ERROR_DEVICE_NOT_CONNECTED)
                                                  << BL_ERR_WAIT << "Unknow WriteFile error";
    }

    void send_failures()
    {
        QFETCH(Step, write);
        QFETCH(int, result);
        QFETCH(QString, line);
        backend->script_write(write);
        const T_BL_FRAME frame = frame_with(BL_CMD_PROGRAM, 0x3C);
        DebugCapture capture;

        QCOMPARE(Send_velandrix(device, frame, kTimeoutMs), result);

        check_single_line(capture, line.toLatin1().constData(), kSendFunction);
        check_nothing_left_behind();
    }

    void write_failures_end_the_exchange_before_any_read_data()
    {
        // The same write faults as send_failures; the result column goes unread here, since the
        // exchange maps each of them to BL_ERR_SEND.
        send_failures_data();
    }

    void write_failures_end_the_exchange_before_any_read()
    {
        QFETCH(Step, write);
        QFETCH(QString, line);
        backend->script_write(write);
        const T_BL_FRAME frame = frame_with(BL_CMD_QUERY_INFO, 0);
        T_BL_FRAME answer = untouched_answer();
        DebugCapture capture;

        QCOMPARE(SendRecv_velandrix(device, frame, &answer, kTimeoutMs), BL_ERR_SEND);

        // A failed write stops SendRecv_velandrix before any read starts, leaves the answer as it
        // was, and its only line names Send_velandrix's function.
        QCOMPARE(backend->reads_started(), 0);
        QVERIFY(same_frame(answer, untouched_answer()));
        check_single_line(capture, line.toLatin1().constData(), kSendFunction);
        check_nothing_left_behind();
    }

    void read_failures_data()
    {
        QTest::addColumn<Step>("read");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("line");
        QTest::newRow("never completes") << Step::hanging() << BL_ERR_TIMEOUT << "ReadFile Timeout";
        QTest::newRow("rejected at once") << Step::rejected() << BL_ERR_TIMEOUT << "ReadFile Timeout";
        QTest::newRow("completes too late") << Step::done().later(kTooLateUs) << BL_ERR_TIMEOUT
                                            << "ReadFile Timeout";
        QTest::newRow("completes with an error") << Step::done().with_error(ERROR_GEN_FAILURE) << BL_ERR_WAIT
                                                 << "Unknow ReadFile error";
        QTest::newRow("device gone after a wait") << Step::done().later(1000).with_error(ERROR_DEVICE_NOT_CONNECTED)
                                                  << BL_ERR_WAIT << "Unknow ReadFile error";
    }

    void read_failures()
    {
        QFETCH(Step, read);
        QFETCH(int, result);
        QFETCH(QString, line);
        // The write is unscripted and completes at once, so every failure here is the read's.
        backend->script_read(read);
        const T_BL_FRAME frame = frame_with(BL_CMD_GET_DATA, 0x5A);
        const T_BL_FRAME request = frame;
        T_BL_FRAME answer = untouched_answer();
        DebugCapture capture;

        QCOMPARE(SendRecv_velandrix(device, frame, &answer, kTimeoutMs), result);

        // Exactly one read started: the failure was not retried.
        QCOMPARE(backend->reads_started(), 1);
        QVERIFY(same_frame(answer, untouched_answer()));
        QVERIFY(same_frame(frame, request));
        check_single_line(capture, line.toLatin1().constData(), kSendRecvFunction);
        check_nothing_left_behind();
    }

    void a_cancelled_transfer_has_completed_when_the_call_returns_data()
    {
        QTest::addColumn<Step>("write");
        QTest::addColumn<Step>("read");
        QTest::addColumn<bool>("with_read");
        QTest::addColumn<int>("result");
        // In every row one transfer hangs or completes too late, so the time-out cancels it.
        QTest::newRow("write never completes") << Step::hanging() << Step::done() << false << BL_ERR_TIMEOUT;
        QTest::newRow("write completes too late")
            << Step::done().later(kTooLateUs) << Step::done() << false << BL_ERR_TIMEOUT;
        QTest::newRow("read never completes") << Step::done() << Step::hanging() << true << BL_ERR_TIMEOUT;
        QTest::newRow("read completes too late")
            << Step::done() << Step::done().later(kTooLateUs) << true << BL_ERR_TIMEOUT;
        // The write hangs and SendRecv_velandrix gives up before any read, reporting BL_ERR_SEND
        // and not the time-out.
        QTest::newRow("write never completes, before a read") << Step::hanging() << Step::done() << true
                                                              << BL_ERR_SEND;
    }

    void a_cancelled_transfer_has_completed_when_the_call_returns()
    {
        // CancelIo only asks; the cancelled transfer then writes into the
        // OVERLAPPED record (and a read into the report buffer) on the call's
        // stack frame. It must have done so before the frame goes.
        QFETCH(Step, write);
        QFETCH(Step, read);
        QFETCH(bool, with_read);
        QFETCH(int, result);
        backend->script_write(write);
        backend->script_read(read);
        T_BL_FRAME answer = untouched_answer();
        DebugCapture capture;

        const int got = with_read ? SendRecv_velandrix(device, frame_with(BL_CMD_QUERY_INFO, 0), &answer, kTimeoutMs)
                                  : Send_velandrix(device, frame_with(BL_CMD_QUERY_INFO, 0), kTimeoutMs);
        // Read at once, before anything else runs, so the counts show what had happened by the
        // time the call returned.
        const int aborted_at_return = backend->aborted();
        const int pending_at_return = platform::pending_transfers();

        QCOMPARE(got, result);
        QCOMPARE(aborted_at_return, 1);
        // The layer completed it late, before the call returned: nothing lands after.
        QCOMPARE(pending_at_return, 0);
        // Waits twice the cancellation delay's count in milliseconds, so a completion the call had
        // left behind would have landed by now; the abort count must be unchanged.
        Sleep(DWORD(2 * kCancellationDelayUs / 1000));
        QCOMPARE(backend->aborted(), 1);
        check_nothing_left_behind();
    }

    void a_stop_ends_only_the_wait_of_a_refused_transfer_data()
    {
        QTest::addColumn<Step>("write");
        QTest::addColumn<Step>("read");
        QTest::addColumn<bool>("with_read");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("function");
        // A stop event set before the call ends the wait of a refused transfer with the error
        // result; left unset, the refused transfer waits out the time-out instead.
        QTest::newRow("write refused") << Step::rejected() << Step::done() << false << true << BL_ERR_WAIT
                                       << "Unknow WriteFile error" << kSendFunction;
        QTest::newRow("write refused, before a read") << Step::rejected() << Step::done() << true << true
                                                      << BL_ERR_SEND << "Unknow WriteFile error" << kSendFunction;
        QTest::newRow("read refused") << Step::done() << Step::rejected() << true << true << BL_ERR_WAIT
                                      << "Unknow ReadFile error" << kSendRecvFunction;
        QTest::newRow("write refused, no stop yet") << Step::rejected() << Step::done() << false << false
                                                    << BL_ERR_TIMEOUT << "WriteFile Timeout" << kSendFunction;
        // A transfer in flight writes into the call's frame until it has
        // completed: only its cancel, awaited, may end it.
        QTest::newRow("write hangs") << Step::hanging() << Step::done() << false << true << BL_ERR_TIMEOUT
                                     << "WriteFile Timeout" << kSendFunction;
    }

    void a_stop_ends_only_the_wait_of_a_refused_transfer()
    {
        QFETCH(Step, write);
        QFETCH(Step, read);
        QFETCH(bool, with_read);
        QFETCH(bool, stopped);
        QFETCH(int, result);
        QFETCH(QString, line);
        QFETCH(QString, function);
        backend->script_write(write);
        backend->script_read(read);
        T_BL_FRAME answer = untouched_answer();
        // A manual-reset event, set or unset as the row says, that keeps its state through the
        // call.
        const HANDLE stop = CreateEventW(nullptr, TRUE, stopped, nullptr);
        // Handed to the layer for this call alone and removed again before it is closed, so the
        // next test runs without one.
        SetTransferStopEvent(stop);
        DebugCapture capture;

        const int got = with_read ? SendRecv_velandrix(device, frame_with(BL_CMD_QUERY_INFO, 0), &answer, kTimeoutMs)
                                  : Send_velandrix(device, frame_with(BL_CMD_QUERY_INFO, 0), kTimeoutMs);
        SetTransferStopEvent(nullptr);
        CloseHandle(stop);

        QCOMPARE(got, result);
        // In every row the answer buffer comes back untouched.
        QVERIFY(same_frame(answer, untouched_answer()));
        check_single_line(capture, line.toLatin1().constData(), function.toLatin1().constData());
        check_nothing_left_behind();
    }

    void answers_data()
    {
        QTest::addColumn<Step>("read");
        QTest::addColumn<int>("delivered");
        const Report report = device_report(0x81);
        // A whole report delivered at once and after 2 ms of clock time, then short reads of 10, 1
        // and 0 bytes.
        QTest::newRow("whole report at once") << Step::answer(report) << 65;
        QTest::newRow("whole report later") << Step::answer(report).later(2000) << 65;
        QTest::newRow("short report") << Step::answer(report, 10) << 10;
        QTest::newRow("slot byte only") << Step::answer(report, 1) << 1;
        QTest::newRow("nothing") << Step::answer(report, 0) << 0;
    }

    void answers()
    {
        QFETCH(Step, read);
        QFETCH(int, delivered);
        backend->script_read(read);
        T_BL_FRAME answer = untouched_answer();
        DebugCapture capture;

        QCOMPARE(SendRecv_velandrix(device, frame_with(BL_CMD_QUERY_INFO, 0), &answer, kTimeoutMs), BL_OK);

        // Report byte i + 1 is answer byte i; what the read did not fill is 0.
        const auto *bytes = reinterpret_cast<const uint8_t *>(&answer);
        // Example: with 10 bytes delivered, answer bytes 0 to 8 equal report bytes 1 to 9, 0x82 to
        // 0x8A, and every later byte is 0, so the 0xA5 filling was overwritten in full; with 1 or
        // 0 bytes the whole answer is 0.
        for (int i = 0; i < int(sizeof(T_BL_FRAME)); ++i)
            QCOMPARE(int(bytes[i]), i + 1 < delivered ? int(read.data[size_t(i + 1)]) : 0);
        QVERIFY(capture.lines().isEmpty());
        check_nothing_left_behind();
    }

    void time_outs_last_as_long_as_the_contract_says_data()
    {
        QTest::addColumn<Step>("write");
        QTest::addColumn<Step>("read");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("expected_ms");
        // A cancelled transfer adds the time its cancellation takes; a refused
        // one was never queued and has nothing to wait for.
        const int cancellation_ms = int(kCancellationDelayUs / 1000);
        // Durations in clock milliseconds: a refused write ends the call after the 1000 ms
        // time-out with BL_ERR_SEND; a hanging one adds 200 ms of cancellation, 1200 ms.
        QTest::newRow("write rejected") << Step::rejected() << Step::done() << BL_ERR_SEND << 1000;
        QTest::newRow("write hangs") << Step::hanging() << Step::done() << BL_ERR_SEND << 1000 + cancellation_ms;
        QTest::newRow("read rejected") << Step::done() << Step::rejected() << BL_ERR_TIMEOUT << 1000;
        // The write takes 300 ms, then the read still gets its own full 1000 ms plus 200 ms of
        // cancellation: 1500 ms in all, so the time-out runs per transfer, not per call.
        QTest::newRow("slow write, then the read hangs") << Step::done().later(300 * 1000) << Step::hanging()
                                                         << BL_ERR_TIMEOUT << 1300 + cancellation_ms;
    }

    void time_outs_last_as_long_as_the_contract_says()
    {
        QFETCH(Step, write);
        QFETCH(Step, read);
        QFETCH(int, result);
        QFETCH(int, expected_ms);
        backend->script_write(write);
        backend->script_read(read);
        T_BL_FRAME answer = untouched_answer();
        DebugCapture capture;
        // Slow enough that scheduling noise stays well below the margins:
        // 600 ms of clock time are 300 ms of real time.
        platform::set_clock_speed(2);

        // now_us reads the scaled clock, so elapsed_ms is in clock milliseconds like expected_ms.
        const platform::Micros start = platform::now_us();
        const int got = SendRecv_velandrix(device, frame_with(BL_CMD_QUERY_INFO, 0), &answer, kTimeoutMs);
        const platform::Micros elapsed_ms = (platform::now_us() - start) / 1000;
        // Restored before the checks, since a failing QCOMPARE returns from the test at once.
        platform::set_clock_speed(kClockSpeed);

        QCOMPARE(got, result);
        // Never shorter than expected, and at most 600 ms of clock time longer.
        QVERIFY2(elapsed_ms >= expected_ms && elapsed_ms < expected_ms + 600,
                 qPrintable(QStringLiteral("took %1 ms").arg(elapsed_ms)));
        check_nothing_left_behind();
    }
};

QTEST_GUILESS_MAIN(LinkExchangeTest)
#include "test_link_exchange.moc"
