// The link operations and a whole update through the hidapi backend, with the
// simulated Kest I behind the libhidapi stand-in: the road a real device takes
// on Linux.

#include "simulated_hidapi.h"
#include "tests/support/debug_capture.h"
#include "tests/e2e/worker_session.h"
#include "tests/sim/sim_test_support.h"

#include "firmware/firmware_image.h"
#include "link/hid_link.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/hidapi_backend.h"
#include "sim/simulated_kest.h"
#include "tests/support/strict_layer.h"

#include <QtTest>

#include <algorithm>

using hidapi_test::SimulatedHidapi;

namespace {

// The hidapi path adds two threads to every exchange: enough clock speed that
// a 5 s time-out lasts half a second, not so much that a busy host turns an
// instant exchange into a time-out.
constexpr double clock_speed = 10;

T_BL_FRAME query_frame()
{
    T_BL_FRAME frame{};
    frame.command = BL_CMD_QUERY_INFO;
    return frame;
}

QString logs_since(const e2e::WorkerSession &session, size_t from)
{
    return session.events().logs(from, session.events().size()).join('\n');
}

struct Rig {
    explicit Rig(const char *setting)
        : device(std::make_shared<sim::SimulatedKest>(sim_test::config(setting))),
          library(std::make_shared<SimulatedHidapi>(device)),
          backend(std::make_shared<platform::HidapiBackend>(library))
    {
    }

    // Only this device on the bus, as the program sees it.
    void plug_in()
    {
        platform::forget_seen_interfaces();
        platform::install_backend(backend);
    }

    std::shared_ptr<sim::SimulatedKest> device;
    std::shared_ptr<SimulatedHidapi> library;
    std::shared_ptr<platform::HidapiBackend> backend;
};

} // namespace

class HidapiUpdateTest : public QObject {
    Q_OBJECT

    StrictLayer strict_layer;

private slots:
    void initTestCase() { platform::set_clock_speed(clock_speed); }
    void cleanup()
    {
        platform::install_backend(nullptr);
        QCOMPARE(strict_layer.endless_waits_given_up(), 0);
    }

    void the_link_finds_the_device_and_exchanges_frames()
    {
        Rig rig("bootloader");
        rig.library->list({"/dev/hidraw1", 0x046D, 0xC31C, 0x6400, L"Logitech", L"USB Keyboard"});
        rig.plug_in();
        void *handle = OpenHIDDevice(0x04D8, 0x003C);
        QVERIFY(handle);

        T_BL_FRAME answer{};
        QCOMPARE(SendRecv_velandrix(handle, query_frame(), &answer, 1000), BL_OK);
        QCOMPARE(answer.command, BL_CMD_QUERY_INFO);
        QCOMPARE(answer.address[0] | answer.address[1] << 8, 0x0103);   // bootloader version
        // The device got the frame behind report id 0; the 0x40 slot never reaches it.
        const std::vector<sim::Report> received = rig.device->received_reports();
        QCOMPARE(received.size(), size_t(1));
        QCOMPARE(received[0][0], uint8_t(0));
        QCOMPARE(received[0][1], BL_CMD_QUERY_INFO);

        CloseHandle(handle);
        QCOMPARE(rig.library->open_handles(), 0);
        QCOMPARE(platform::open_device_handles(), 0);
    }

    void an_unanswered_read_times_out_with_nothing_outstanding()
    {
        Rig rig("bootloader,mute=query,repeat");
        rig.plug_in();
        void *handle = OpenHIDDevice(0x04D8, 0x003C);
        QVERIFY(handle);

        T_BL_FRAME answer{};
        answer.command = 0x5A;
        QCOMPARE(SendRecv_velandrix(handle, query_frame(), &answer, 1000), BL_ERR_TIMEOUT);
        QCOMPARE(answer.command, uint8_t(0x5A));
        QCOMPARE(rig.library->reads_running(), 0);
        const int calls = rig.library->read_calls();
        QTest::qWait(100);
        QCOMPARE(rig.library->read_calls(), calls);
        QCOMPARE(platform::open_events(), 0);
        CloseHandle(handle);
    }

    void a_vanished_device_fails_the_next_exchange()
    {
        // A long restart: the device stays off the bus for the whole test.
        Rig rig("bootloader,unplug=query,restart=60000");
        rig.plug_in();
        void *handle = OpenHIDDevice(0x04D8, 0x003C);
        QVERIFY(handle);

        // The device drops off the bus as it takes the query: hid_write fails
        // at once, and the write is refused, as Windows refuses a write to a
        // device that has just gone. The exchange ends with the time-out line
        // after the full time-out, and so does the next one, refused too.
        T_BL_FRAME answer{};
        for (int exchange = 0; exchange < 2; ++exchange) {
            DebugCapture capture;
            const platform::Micros start = platform::now_us();
            QCOMPARE(SendRecv_velandrix(handle, query_frame(), &answer, 1000), BL_ERR_SEND);
            QVERIFY(platform::now_us() - start >= 1000 * 1000);
            QCOMPARE(capture.texts(), QStringList{QStringLiteral("WriteFile Timeout")});
        }
        QCOMPARE(rig.library->written().size(), size_t(1));
        CloseHandle(handle);
        QCOMPARE(rig.library->open_handles(), 0);
        QVERIFY(!OpenHIDDevice(0x04D8, 0x003C));
    }

    void a_whole_update_runs_through_hidapi()
    {
        Rig rig("app-1.3,restart=50");
        e2e::WorkerSession session(rig.backend);
        const e2e::UpdateRun run = session.run_update(0);
        QVERIFY(run.offered);
        QVERIFY(run.finished);
        QVERIFY2(run.succeeded, qPrintable(logs_since(session, run.first)));

        const QString up_to_date = QString::fromUtf8("Votre Velandrix est à jour");
        const int done = session.events().wait_for(
            run.end, [&](const e2e::WorkerEvent &e) { return e.kind == e2e::WorkerEvent::Kind::Log && e.text == up_to_date; },
            e2e::kPatienceMs);
        QVERIFY2(done >= 0, qPrintable(logs_since(session, run.end)));
        session.stop();

        const sim::Flash flash = rig.device->flash();
        QVERIFY(std::equal(flash.begin() + 0x2000, flash.end(), firmware_image + 0x2000));
        QVERIFY(rig.device->validity_mark());
        QVERIFY(!rig.device->in_bootloader());
        QCOMPARE(rig.library->open_handles(), 0);
    }
};

QTEST_GUILESS_MAIN(HidapiUpdateTest)
#include "test_hidapi_update.moc"
