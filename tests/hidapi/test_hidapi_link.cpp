// The link operations through the hidapi backend over the libhidapi stand-in,
// where it sees what the real library hides: hidapi calls still running after
// a time-out, and a device that stays off the bus. (The whole road over the
// real library is in tests/umockdev.)

#include "simulated_hidapi.h"
#include "tests/support/debug_capture.h"
#include "tests/sim/sim_test_support.h"

#include "hidapi/hidapi_backend.h"
#include "link/hid_link.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "sim/simulated_kest.h"
#include "tests/support/strict_layer.h"

#include <QtTest>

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

struct Rig {
    explicit Rig(const char *setting)
        : device(std::make_shared<sim::SimulatedKest>(sim_test::config(setting))),
          library(std::make_shared<SimulatedHidapi>(device)),
          backend(std::make_shared<hidapi::HidapiBackend>(library, hidapi_test::kest_ids))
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
    std::shared_ptr<hidapi::HidapiBackend> backend;
};

} // namespace

class HidapiLinkTest : public QObject {
    Q_OBJECT

    StrictLayer strict_layer;

private slots:
    void initTestCase() { platform::set_clock_speed(clock_speed); }
    void cleanup()
    {
        platform::install_backend(nullptr);
        QCOMPARE(strict_layer.endless_waits_given_up(), 0);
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
};

QTEST_GUILESS_MAIN(HidapiLinkTest)
#include "test_hidapi_link.moc"
