// A device that answers at random, and a user who confirms whenever the update
// is offered and now and then at any time: the worker neither crashes nor
// hangs, and sends nothing the device's witness refuses (only frames of the
// command table; no bootloader command but the probe unless the update was
// offered on that very connection to an identified Kest I in update mode, and
// confirmed while it was open; a run in order, stopped at its first failure).

#include "random_device.h"
#include "worker_session.h"

#include "platform/bus.h"
#include "platform/clock.h"
#include "tests/support/strict_layer.h"

#include <QLoggingCategory>
#include <QtTest>

#include <random>

using namespace e2e;

namespace {

constexpr int kReports = 40000;
// Lost answers are part of the test here, so time-outs may run as fast as they like.
constexpr double kFuzzClock = 1000;
constexpr qint64 kLongestSilenceMs = 10000;   // hours of clock time without a report: a hang
constexpr qint64 kLongestStopMs = 2000;

} // namespace

class DeviceFuzzTest : public QObject {
    Q_OBJECT

    StrictLayer strict_layer;

private slots:
    void initTestCase()
    {
        platform::set_clock_speed(kFuzzClock);
        // Thousands of debug lines from the worker and the transport; the warnings stay.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    }

    void cleanup() { QCOMPARE(strict_layer.endless_waits_given_up(), 0); }

    void random_answers_lead_to_no_stray_frame()
    {
        const QByteArray given = qgetenv("VELANDRIX_FUZZ_SEED");
        const unsigned seed = given.isEmpty() ? std::random_device{}() : given.toUInt();
        qInfo("device fuzz seed %u (VELANDRIX_FUZZ_SEED=%u repeats it)", seed, seed);

        auto device = std::make_shared<RandomDevice>(seed);
        platform::forget_seen_interfaces();
        platform::install_backend(device);
        {
            QCommUsb worker;
            connect(&worker, &QCommUsb::signal_status_change, this, [device](T_UI_REFRESH status) {
                if (status == UI_REFRESH_READY)
                    device->offered();
            }, Qt::DirectConnection);
            worker.start();

            std::mt19937 user(seed);
            QElapsedTimer silence;
            silence.start();
            int seen = 0;
            while (seen < kReports) {
                if (user() % 50 == 0)
                    device->stray_request(worker.update_request);
                else
                    device->confirm(worker.update_request);
                QThread::usleep(300);
                const int now_seen = device->reports_seen();
                if (now_seen != seen) {
                    seen = now_seen;
                    silence.restart();
                }
                QVERIFY2(silence.elapsed() < kLongestSilenceMs,
                         qPrintable(QStringLiteral("the worker went quiet after %1 reports").arg(seen)));
            }

            QElapsedTimer stopping;
            stopping.start();
            worker.stop();
            QVERIFY2(stopping.elapsed() < kLongestStopMs, qPrintable(QString::number(stopping.elapsed())));
        }
        qInfo("%d connections, %d update frames", device->connections_opened(), device->update_frames_seen());
        const QStringList violations = device->violations();
        QVERIFY2(violations.isEmpty(), qPrintable(violations.mid(0, 5).join('\n')));
        // The device's answers carried the worker into the update itself.
        QVERIFY2(device->update_frames_seen() > 2 * kBlocks, qPrintable(QString::number(device->update_frames_seen())));
        QVERIFY(device->connections_opened() > 10);
        QCOMPARE(platform::open_device_handles(), 0);
        QCOMPARE(platform::open_events(), 0);
    }
};

QTEST_GUILESS_MAIN(DeviceFuzzTest)
#include "test_device_fuzz.moc"
