// Overlapped WriteFile/ReadFile on a device handle, their completion, and
// the cancellations of CancelIo, CancelIoEx and CloseHandle, which only ask:
// as on Windows, the cancelled transfer completes later, into the caller's
// buffer and record.

#include "tests/support/debug_capture.h"
#include "scripted_backend.h"

#include "link/bl_frame.h"
#include "platform/bus.h"
#include "platform/io_status.h"
#include "platform/windows_services.h"
#include "sim/simulated_kest.h"
#include "tests/support/test_hooks.h"

#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

using scripted::Report;
using scripted::Step;

namespace {

// At the speed of 20 set in initTestCase, this is 1 ms of real time. It serves as a scripted
// completion delay and as the limit for endless waits.
constexpr platform::Micros kLater = 20 * 1000;   // clock time
// How long a cancellation takes in the tests that look at what it left
// meanwhile: half a second of real time, ages for the checks made in between
// even on a crowded host.
constexpr platform::Micros kSlowCancellation = 10000 * 1000;

// Chooses whether a Transfer starts with WriteFile or ReadFile, and which backend queue a scripted
// Step goes to.
enum class Direction { Write, Read };

// One overlapped transfer with its own buffer, record and event.
struct Transfer {
    // Every transfer asks for the whole buffer, so a full completion reports 65 bytes, the size
    // the tests compare against Report data.
    uint8_t buffer[65];
    OVERLAPPED overlapped{};
    // The starting value differs from both 0 and 65, so transfer_outcomes can prove that starting
    // a transfer wrote the count.
    DWORD count = 0xDEAD;

    explicit Transfer(uint8_t fill = 0)
    {
        std::memset(buffer, fill, sizeof(buffer));
        // A manual-reset event, so that polling it with signalled() reads its state without using
        // up the signal.
        overlapped.hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    }
    // Closing the event here is what lets cleanup find no open events once each Transfer has gone
    // out of scope.
    ~Transfer() { CloseHandle(overlapped.hEvent); }

    BOOL start(HANDLE device, Direction direction)
    {
        return direction == Direction::Write ? WriteFile(device, buffer, sizeof(buffer), &count, &overlapped)
                                             : ReadFile(device, buffer, sizeof(buffer), &count, &overlapped);
    }
    bool signalled() const { return WaitForSingleObject(overlapped.hEvent, 0) == WAIT_OBJECT_0; }
    // GetOverlappedResult without waiting: its error, or ERROR_SUCCESS.
    DWORD outcome(HANDLE device)
    {
        DWORD transferred = 0;
        // Passing FALSE makes a pending transfer report ERROR_IO_INCOMPLETE instead of blocking
        // the caller.
        return GetOverlappedResult(device, &overlapped, &transferred, FALSE) ? ERROR_SUCCESS : GetLastError();
    }
};

} // namespace

// Registering Direction lets data columns and QFETCH carry it.
Q_DECLARE_METATYPE(Direction)

class PlatformOverlappedIoTest : public QObject {
    Q_OBJECT

private:
    // Replaced before every test by init. The Steps scripted on it decide when and how each
    // transfer ends.
    std::shared_ptr<scripted::ScriptedBackend> backend;
    HANDLE device = INVALID_HANDLE_VALUE;

    void script(Direction direction, const Step &step)
    {
        if (direction == Direction::Write)
            backend->script_write(step);
        else
            backend->script_read(step);
    }

private slots:
    // The speed is set once for the whole test case. cleanup does not reset it, so every
    // clock-time constant here runs 20 times faster than real time.
    void initTestCase() { platform::set_clock_speed(20); }

    void init()
    {
        // Each test gets a fresh scripted backend and device handle. The count check confirms
        // exactly one device handle is open, so none is left from an earlier test.
        backend = scripted::install_kest();
        device = scripted::open_path(scripted::kKestPath);
        QVERIFY(device != INVALID_HANDLE_VALUE);
        QCOMPARE(platform::open_device_handles(), 1);
    }

    void cleanup()
    {
        // The cancellation delay goes back to zero before the device is closed. Then the checks
        // confirm the backend holds no transfer and, once the backend is removed, that no device
        // handle or event stays open.
        platform::test_hooks::delay_cancellations(0);
        CloseHandle(device);
        QCOMPARE(backend->in_flight(), 0);
        platform::install_backend(nullptr);
        QCOMPARE(platform::open_device_handles(), 0);
        QCOMPARE(platform::open_events(), 0);
    }

    void transfer_outcomes_data()
    {
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("returns");         // what WriteFile/ReadFile return
        QTest::addColumn<uint>("error_at_once");   // GetLastError when they return FALSE
        QTest::addColumn<bool>("signalled");       // the event, in the end
        QTest::addColumn<uint>("final_error");     // GetOverlappedResult in the end (waiting, if it started)
        // Each direction gets five rows. For example, "read fails later" starts with FALSE and
        // ERROR_IO_PENDING, then ends with its event signalled and GetOverlappedResult reporting
        // ERROR_DEVICE_NOT_CONNECTED.
        for (const Direction direction : {Direction::Write, Direction::Read}) {
            const char *name = direction == Direction::Write ? "write" : "read";
            QTest::addRow("%s completes at once", name)
                << direction << Step::done() << true << 0u << true << uint(ERROR_SUCCESS);
            QTest::addRow("%s completes later", name)
                << direction << Step::done().until_finished() << false << uint(ERROR_IO_PENDING) << true
                << uint(ERROR_SUCCESS);
            QTest::addRow("%s fails at once", name)
                << direction << Step::done().with_error(ERROR_GEN_FAILURE) << false << uint(ERROR_GEN_FAILURE)
                << true << uint(ERROR_GEN_FAILURE);
            QTest::addRow("%s fails later", name)
                << direction << Step::done().with_error(ERROR_DEVICE_NOT_CONNECTED).until_finished() << false
                << uint(ERROR_IO_PENDING) << true << uint(ERROR_DEVICE_NOT_CONNECTED);
            // Windows never queues a transfer it rejected, and never signals its event.
            QTest::addRow("%s rejected", name)
                << direction << Step::rejected() << false << uint(ERROR_DEVICE_NOT_CONNECTED) << false
                << uint(ERROR_IO_INCOMPLETE);
        }
    }

    void transfer_outcomes()
    {
        QFETCH(Direction, direction);
        QFETCH(Step, step);
        QFETCH(bool, returns);
        QFETCH(uint, error_at_once);
        QFETCH(bool, signalled);
        QFETCH(uint, final_error);
        script(direction, step);
        Transfer transfer;   // its event starts signalled: the start must reset it
        // Marker values in both fields let the rejected rows prove that a refused start leaves the
        // record untouched.
        transfer.overlapped.Internal = 0x5A5A;
        transfer.overlapped.InternalHigh = 0xA5A5;
        const bool refused = step.kind == Step::Kind::Reject;

        SetLastError(ERROR_SUCCESS);
        const BOOL result = transfer.start(device, direction);
        QCOMPARE(result != FALSE, returns);
        if (!returns)
            QCOMPARE(uint(GetLastError()), error_at_once);
        // While the transfer is pending, Internal holds STATUS_PENDING and the event is clear.
        // finish_hanging then ends the scripted step, so the checks after this block see the final
        // state.
        if (error_at_once == ERROR_IO_PENDING) {
            QCOMPARE(transfer.overlapped.Internal, ULONG_PTR(STATUS_PENDING));
            QVERIFY(!transfer.signalled());
            QCOMPARE(transfer.outcome(device), ERROR_IO_INCOMPLETE);
            backend->finish_hanging();
        }

        QCOMPARE(transfer.signalled(), signalled);
        DWORD transferred = 0;
        // Waiting on a transfer that never started would never end.
        const BOOL finished = GetOverlappedResult(device, &transfer.overlapped, &transferred, !refused);
        QCOMPARE(finished ? uint(ERROR_SUCCESS) : uint(GetLastError()), final_error);
        if (refused) {
            QCOMPARE(transfer.overlapped.Internal, ULONG_PTR(0x5A5A));
            QCOMPARE(transfer.overlapped.InternalHigh, ULONG_PTR(0xA5A5));
        }
        if (finished) {
            QCOMPARE(transferred, DWORD(65));
            QCOMPARE(transfer.overlapped.InternalHigh, ULONG_PTR(65));
        }
        // The start call writes the count in every case, replacing the 0xDEAD marker: 65 when it
        // completed at once, 0 otherwise.
        QCOMPARE(transfer.count, returns ? DWORD(65) : DWORD(0));
    }

    void reports_pass_through_as_they_are()
    {
        Transfer write(0x00);
        write.buffer[1] = 0x0C;
        Report answer{};
        answer[0] = 0x00;
        answer[1] = 0x0C;
        answer[64] = 0x77;
        backend->script_read(Step::answer(answer));
        Transfer read(0xEE);

        // Both starts must return TRUE, so each transfer has completed when these calls return and
        // the checks need no wait.
        QVERIFY(write.start(device, Direction::Write));
        QVERIFY(read.start(device, Direction::Read));

        // The slot byte is the backend's business: 0 reaches it as 0.
        QCOMPARE(int(backend->written().at(0)[0]), 0x00);
        QCOMPARE(int(backend->written().at(0)[1]), 0x0C);
        QVERIFY(std::memcmp(read.buffer, answer.data(), 65) == 0);
    }

    void a_short_read_leaves_the_rest_of_the_buffer()
    {
        Report answer;
        answer.fill(0x11);
        // Only 10 bytes arrive, and they complete after kLater of clock time. The loop below
        // checks that the other 55 bytes keep their 0xEE fill.
        backend->script_read(Step::answer(answer, 10).later(kLater));
        Transfer read(0xEE);

        read.start(device, Direction::Read);
        DWORD transferred = 0;
        QVERIFY(GetOverlappedResult(device, &read.overlapped, &transferred, TRUE));

        QCOMPARE(transferred, DWORD(10));
        for (int i = 0; i < 65; ++i)
            QCOMPARE(int(read.buffer[i]), i < 10 ? 0x11 : 0xEE);
    }

    void cancel_io_only_asks_data()
    {
        QTest::addColumn<Direction>("direction");
        QTest::newRow("write") << Direction::Write;
        QTest::newRow("read") << Direction::Read;
    }

    void cancel_io_only_asks()
    {
        QFETCH(Direction, direction);
        // The hanging step never completes on its own. The delay set next makes the cancellation
        // itself take kSlowCancellation of clock time, so the checks right after CancelIo still
        // see the transfer pending.
        script(direction, Step::hanging());
        Transfer transfer(0xEE);
        QVERIFY(!transfer.start(device, direction));
        platform::test_hooks::delay_cancellations(kSlowCancellation);

        const platform::Micros cancelled = platform::now_us();
        QVERIFY(CancelIo(device));

        // Nothing has happened yet when CancelIo returns.
        QCOMPARE(transfer.overlapped.Internal, ULONG_PTR(STATUS_PENDING));
        QVERIFY(!transfer.signalled());
        QCOMPARE(transfer.outcome(device), ERROR_IO_INCOMPLETE);
        // The backend has let go of it; the layer holds it until it completes.
        QCOMPARE(backend->in_flight(), 0);
        QCOMPARE(backend->aborted(), 1);
        QCOMPARE(platform::pending_transfers(), 1);
        // Later the transfer completes, aborted, and only then signals its event.
        DWORD transferred = 0xDEAD;
        // The blocking wait lasts until the delayed cancellation completes. The clock check after
        // it shows the wait covered the whole delay.
        QVERIFY(!GetOverlappedResult(device, &transfer.overlapped, &transferred, TRUE));
        QCOMPARE(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
        QVERIFY(platform::now_us() - cancelled >= kSlowCancellation);
        QVERIFY(transfer.signalled());
        QCOMPARE(transferred, DWORD(0));
        QCOMPARE(platform::pending_transfers(), 0);
        for (uint8_t byte : transfer.buffer)
            QCOMPARE(int(byte), 0xEE);
    }

    // The same on the simulated Kest I: the device that never takes the
    // muted erase, or has nothing to answer the read with, lets go of it, and
    // the layer completes it late.
    void cancel_io_only_asks_on_the_simulated_kest_data() { cancel_io_only_asks_data(); }

    void cancel_io_only_asks_on_the_simulated_kest()
    {
        QFETCH(Direction, direction);
        std::string problem;
        // The transfer carries the erase command in byte 1. The configuration mutes the erase, so
        // the device neither carries it out nor answers, and the transfer stays pending until it
        // is cancelled.
        auto kest = std::make_shared<sim::SimulatedKest>(*sim::parse_config("bootloader,mute=erase", &problem));
        platform::install_backend(kest);
        const HANDLE simulated = scripted::open_path(kest->present_interfaces().front());
        QVERIFY(simulated != INVALID_HANDLE_VALUE);
        Transfer transfer(0xEE);
        transfer.buffer[0] = 0x40;
        transfer.buffer[1] = BL_CMD_ERASE;
        QVERIFY(!transfer.start(simulated, direction));
        QCOMPARE(GetLastError(), DWORD(ERROR_IO_PENDING));
        platform::test_hooks::delay_cancellations(kSlowCancellation);

        const platform::Micros cancelled = platform::now_us();
        QVERIFY(CancelIo(simulated));

        QVERIFY(!transfer.signalled());
        QCOMPARE(transfer.outcome(simulated), ERROR_IO_INCOMPLETE);
        DWORD transferred = 0xDEAD;
        QVERIFY(!GetOverlappedResult(simulated, &transfer.overlapped, &transferred, TRUE));
        QCOMPARE(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
        QVERIFY(platform::now_us() - cancelled >= kSlowCancellation);
        QCOMPARE(platform::pending_transfers(), 0);
        QVERIFY(kest->validity_mark());   // the erase was not carried out
        // After an aborted read, the buffer still holds exactly what the test put in it from byte
        // 1 onward.
        if (direction == Direction::Read) {
            for (int i = 1; i < 65; ++i)
                QCOMPARE(int(transfer.buffer[i]), i == 1 ? int(BL_CMD_ERASE) : 0xEE);
        }
        CloseHandle(simulated);
        // Putting the scripted backend back lets cleanup check it and then remove it as in every
        // other test.
        platform::install_backend(backend);
    }

    void a_read_completes_into_the_callers_own_buffer()
    {
        Report answer;
        answer.fill(0x55);
        backend->script_read(Step::answer(answer).until_finished());
        Transfer read(0xEE);
        read.start(device, Direction::Read);

        // The outcome is read without waiting right after this call, so the completion must
        // already be recorded when finish_hanging returns.
        backend->finish_hanging();

        // No copy of the layer's own in between: the backend wrote there.
        QCOMPARE(backend->last_read_buffer(), static_cast<const void *>(read.buffer));
        QCOMPARE(read.outcome(device), ERROR_SUCCESS);
        QVERIFY(std::memcmp(read.buffer, answer.data(), 65) == 0);
    }

    void cancel_io_takes_only_what_the_calling_thread_started()
    {
        Report answer;
        answer.fill(0x55);
        backend->script_read(Step::answer(answer).until_finished());
        backend->script_read(Step::answer(answer).until_finished());
        Transfer theirs(0xEE);
        Transfer mine(0xEE);
        // The other thread has started its transfer and ended before CancelIo runs. Its transfer
        // must still survive, because it was not started by the calling thread.
        std::thread([&] { theirs.start(device, Direction::Read); }).join();
        mine.start(device, Direction::Read);

        QVERIFY(CancelIo(device));

        DWORD transferred = 0;
        QVERIFY(!GetOverlappedResult(device, &mine.overlapped, &transferred, TRUE));
        QCOMPARE(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
        QCOMPARE(theirs.outcome(device), ERROR_IO_INCOMPLETE);
        QVERIFY(!theirs.signalled());
        // Only the other thread's read is still held by the backend. Finishing it completes it
        // normally, while the cancelled buffer keeps its fill.
        QCOMPARE(backend->in_flight(), 1);
        backend->finish_hanging();
        QCOMPARE(theirs.outcome(device), ERROR_SUCCESS);
        QVERIFY(std::memcmp(theirs.buffer, answer.data(), 65) == 0);
        for (uint8_t byte : mine.buffer)
            QCOMPARE(int(byte), 0xEE);
    }

    void cancel_io_ex_from_another_thread_ends_a_wait()
    {
        backend->script_read(Step::hanging());
        Transfer read;
        read.start(device, Direction::Read);
        std::thread canceller([this] {
            Sleep(20);
            // A null record cancels every transfer on the handle, including the one this thread
            // started. The wait's 60 s of clock time is 3 s at speed 20.
            CancelIoEx(device, nullptr);
        });

        QCOMPARE(WaitForSingleObject(read.overlapped.hEvent, 60000), WAIT_OBJECT_0);

        canceller.join();
        QCOMPARE(read.outcome(device), ERROR_OPERATION_ABORTED);
    }

    void cancel_io_ex_takes_the_transfer_it_names()
    {
        backend->script_write(Step::hanging());
        backend->script_read(Step::hanging());
        Transfer write;
        Transfer read;
        write.start(device, Direction::Write);
        read.start(device, Direction::Read);

        // Naming a record cancels only that transfer, so the write stays pending until it is named
        // in turn.
        QVERIFY(CancelIoEx(device, &read.overlapped));

        DWORD transferred = 0;
        QVERIFY(!GetOverlappedResult(device, &read.overlapped, &transferred, TRUE));
        QCOMPARE(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
        QCOMPARE(write.outcome(device), ERROR_IO_INCOMPLETE);
        QVERIFY(CancelIoEx(device, &write.overlapped));
        QVERIFY(!GetOverlappedResult(device, &write.overlapped, &transferred, TRUE));
        QCOMPARE(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
        SetLastError(ERROR_SUCCESS);
        // With nothing left pending on the handle, a cancel-all call fails with ERROR_NOT_FOUND.
        QVERIFY(!CancelIoEx(device, nullptr));
        QCOMPARE(GetLastError(), ERROR_NOT_FOUND);
    }

    void closing_the_handle_lets_what_is_pending_complete_later()
    {
        // What the program relies on when a handle goes with transfers still
        // pending: CloseHandle returns at once, the handle is gone, and the
        // transfers complete later into records that the caller still holds,
        // while nothing touches the layer's memory of the closed device.
        backend->script_write(Step::hanging());
        backend->script_read(Step::hanging());
        Transfer write(0xEE);
        Transfer read(0xEE);
        write.start(device, Direction::Write);
        read.start(device, Direction::Read);
        // The slow cancellation keeps both transfers pending long enough for the checks that
        // follow the close.
        platform::test_hooks::delay_cancellations(kSlowCancellation);

        QVERIFY(CloseHandle(device));

        QCOMPARE(platform::open_device_handles(), 0);
        SetLastError(ERROR_SUCCESS);
        QVERIFY(!CloseHandle(device));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        // Once the handle is closed, a new transfer on it fails with ERROR_INVALID_HANDLE.
        QVERIFY(!write.start(device, Direction::Write));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        QVERIFY(!CancelIo(device));
        QCOMPARE(read.overlapped.Internal, ULONG_PTR(STATUS_PENDING));
        QVERIFY(!read.signalled());

        for (Transfer *transfer : {&write, &read}) {
            QCOMPARE(WaitForSingleObject(transfer->overlapped.hEvent, 60000), WAIT_OBJECT_0);
            // error_for_status turns the status left in Internal into a Win32 error, the same one
            // GetOverlappedResult would report.
            QCOMPARE(platform::error_for_status(transfer->overlapped.Internal), DWORD(ERROR_OPERATION_ABORTED));
            for (uint8_t byte : transfer->buffer)
                QCOMPARE(int(byte), 0xEE);
        }
        QCOMPARE(backend->in_flight(), 0);
        // The device itself went once its last transfer had completed.
        QTRY_COMPARE_WITH_TIMEOUT(backend->open_connections(), 0, 5000);
    }

    void waiting_on_a_transfer_that_never_started_blocks()
    {
        backend->script_read(Step::rejected());
        Transfer read;
        QVERIFY(!read.start(device, Direction::Read));
        std::atomic<bool> returned{false};
        std::thread waiter([&] {
            DWORD transferred = 0;
            // The start was refused, so nothing will ever signal this event on its own, and this
            // wait cannot end by itself.
            GetOverlappedResult(device, &read.overlapped, &transferred, TRUE);
            returned = true;
        });

        // As on Windows it waits on the event, which nothing but the caller will signal.
        QTest::qWait(100);
        QVERIFY(!returned);
        // Signalling the event by hand ends the wait, so the join below does not hang.
        QVERIFY(SetEvent(read.overlapped.hEvent));
        waiter.join();
    }

    void a_test_can_end_an_endless_wait_loudly()
    {
        backend->script_read(Step::rejected());
        Transfer read;
        QVERIFY(!read.start(device, Direction::Read));
        // A wait that would otherwise never end gives up after kLater of clock time. It fails with
        // ERROR_IO_INCOMPLETE, increments the counter and writes a message to stderr, which
        // StreamCapture collects.
        platform::test_hooks::limit_endless_waits(kLater);
        const int given_up = platform::test_hooks::endless_waits_given_up();
        StreamCapture errors(stderr);

        DWORD transferred = 0;
        const BOOL result = GetOverlappedResult(device, &read.overlapped, &transferred, TRUE);

        QVERIFY(!result);
        QCOMPARE(GetLastError(), DWORD(ERROR_IO_INCOMPLETE));
        QCOMPARE(platform::test_hooks::endless_waits_given_up(), given_up + 1);
        QVERIFY(errors.text().contains("a transfer that never started"));
        // Setting the limit back to 0 keeps later tests' endless waits unlimited.
        platform::test_hooks::limit_endless_waits(0);
    }

    void opening_a_path_that_is_not_there_fails()
    {
        SetLastError(ERROR_SUCCESS);
        HANDLE other = CreateFileW(u"\\\\?\\hid#vid_04d8&pid_003c#nowhere", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                   nullptr);
        QCOMPARE(other, INVALID_HANDLE_VALUE);
        QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
        // The failed open leaves only the handle that init opened.
        QCOMPARE(platform::open_device_handles(), 1);
    }
};

QTEST_GUILESS_MAIN(PlatformOverlappedIoTest)
#include "test_platform_overlapped_io.moc"
