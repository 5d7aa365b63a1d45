// Closing the window in the middle of an update: the program lets go within
// 500 ms, sends nothing more, and a fresh start against the same persisted
// device installs the image.

#include "expected_update.h"
#include "traffic_checks.h"

#include "tests/support/worker_events.h"

#include "app/mainwindow.h"
#include "platform/clock.h"
#include "sim/simulated_kest.h"
#include "tests/support/simulated_update.h"
#include "tests/support/strict_layer.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <random>

using namespace e2e;

namespace {

constexpr int kPoints = 20;
constexpr qint64 kLongestCloseMs = 500;
constexpr int kPatienceMs = 30000;
// An update cut short lasts a fraction of a second, but each of its exchanges
// wakes two threads: on a host whose cores are shared by many busy threads
// each wake waits for a time slice, and a run can take a hundred times as long.
constexpr int kFullSpeedPatienceMs = 180000;
// Full-speed timing ten times faster than real: an update lasts about 230 ms,
// long enough to be cut at any frame.
constexpr double kInterruptClock = 10;

size_t update_frames_sent(const sim::SimulatedKest &device)
{
    const std::vector<Report> frames = without_queries(device.received_reports());
    const int erase = find_command(frames, 0x04);
    return erase < 0 ? 0 : frames.size() - size_t(erase);
}

bool offered_or_done(MainWindow &window)
{
    return window.findChild<QPushButton *>(QStringLiteral("pushButton_update"))->isEnabled() ||
           window.findChild<QTextEdit *>(QStringLiteral("textEdit_log"))
               ->toPlainText()
               .contains(QString::fromUtf8("Votre Velandrix est à jour"));
}

// Closes the window as the user does, and measures how long it takes to go.
qint64 close_window(std::unique_ptr<MainWindow> &window)
{
    QElapsedTimer closing;
    closing.start();
    window->close();
    window.reset();
    return closing.elapsed();
}

} // namespace

class InterruptedUpdateTest : public QObject {
    Q_OBJECT

    StrictLayer strict_layer;

private slots:
    void initTestCase()
    {
        // Twenty updates' worth of debug lines; the warnings stay.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    }

    void cleanup()
    {
        platform::set_clock_speed(1);
        QCOMPARE(strict_layer.endless_waits_given_up(), 0);
    }

    void closing_at_random_points_then_starting_again()
    {
        const QByteArray given = qgetenv("VELANDRIX_INTERRUPT_SEED");
        const unsigned seed = given.isEmpty() ? std::random_device{}() : given.toUInt();
        qInfo("interruption seed %u (VELANDRIX_INTERRUPT_SEED=%u repeats it)", seed, seed);
        std::mt19937 random(seed);
        platform::set_clock_speed(kInterruptClock);

        qint64 longest = 0;
        for (int point = 0; point < kPoints; ++point) {
            const size_t cut_after = random() % kUpdateFrames;
            QTemporaryDir dir;
            const QString state = dir.filePath(QStringLiteral("kest1.state"));
            auto device = plug_in_simulated_kest("bootloader,usb=fs,restart=20", state.toStdString());
            QVERIFY(device);
            auto window = std::make_unique<MainWindow>();
            update_until(*window, *device, cut_after);
            if (QTest::currentTestFailed())
                return;

            const qint64 took = close_window(window);
            longest = std::max(longest, took);
            QVERIFY2(took < kLongestCloseMs,
                     qPrintable(QStringLiteral("seed %1, point %2: closing took %3 ms").arg(seed).arg(point).arg(took)));
            // The run stopped where it was: a prefix of the update, nothing else.
            const std::vector<Report> frames = without_queries(device->received_reports());
            QString problem;
            QVERIFY2(matches_update(frames, 0, int(frames.size()), &problem),
                     qPrintable(QStringLiteral("seed %1, point %2: %3").arg(seed).arg(point).arg(problem)));
            device.reset();

            finish_on_a_fresh_start(state);
            if (QTest::currentTestFailed())
                return;
        }
        qInfo("longest close: %lld ms", longest);
    }

    // A frame the device never takes keeps an exchange waiting for its 5 s
    // time-out, on the real clock; closing cuts it short.
    void closing_while_a_frame_is_stuck()
    {
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("kest1.state"));
        auto device = plug_in_simulated_kest("bootloader,mute=program@0x4000", state.toStdString());
        QVERIFY(device);
        auto window = std::make_unique<MainWindow>();
        const size_t stuck = size_t(write_frame_at(0x4000)) + 1;
        update_until(*window, *device, stuck);
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(50);

        const qint64 took = close_window(window);
        qInfo("closed in %lld ms", took);
        QVERIFY2(took < kLongestCloseMs, qPrintable(QStringLiteral("closing took %1 ms").arg(took)));
        QCOMPARE(update_frames_sent(*device), stuck);
        device.reset();

        finish_on_a_fresh_start(state);
    }

private:
    // Confirms the offered update and lets it run until the device has
    // received `frames` of it.
    void update_until(MainWindow &window, const sim::SimulatedKest &device, size_t frames)
    {
        QTRY_VERIFY_WITH_TIMEOUT(offered_or_done(window), kPatienceMs);
        window.device_worker().update_request = 1;
        QTRY_VERIFY_WITH_TIMEOUT(update_frames_sent(device) >= frames, kFullSpeedPatienceMs);
    }

    void finish_on_a_fresh_start(const QString &state)
    {
        auto device = plug_in_simulated_kest("bootloader,restart=20", state.toStdString());
        QVERIFY(device);
        auto window = std::make_unique<MainWindow>();
        WorkerEvents events(window->device_worker());
        QTRY_VERIFY_WITH_TIMEOUT(offered_or_done(*window), kPatienceMs);
        if (window->findChild<QPushButton *>(QStringLiteral("pushButton_update"))->isEnabled()) {
            const size_t from = events.size();
            window->device_worker().update_request = 1;
            const int end = events.wait_for(from, is_run_end, kPatienceMs);
            QVERIFY(end >= 0);
            QCOMPARE(events.since(size_t(end)).front().value, kProgressDone);
        }
        QVERIFY(holds_the_image(device->flash()));
        QVERIFY(device->validity_mark());
        close_window(window);
    }
};

QTEST_MAIN(InterruptedUpdateTest)
#include "test_interrupted_update.moc"
