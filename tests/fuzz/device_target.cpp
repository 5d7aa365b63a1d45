// The whole worker in process against a device whose every step the bytes
// decide (FuzzedKest), with the user confirming whenever the bytes say so:
// the device's witness refuses nothing, the worker never goes quiet while
// the device is there and stops at once, and nothing stays open.

#include "fuzz_targets.h"
#include "fuzzed_kest.h"

#include "platform/bus.h"
#include "platform/clock.h"
#include "tests/support/strict_layer.h"
#include "worker/qcommusb.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

// Time-outs and pauses pass fast: an input may lose many answers.
constexpr double kClockSpeed = 20000;
// Real time without a step while the device is there: a hang.
constexpr int kLongestSilenceMs = 10000;
constexpr int kLongestStopMs = 10000;

void set_up_once()
{
    static const bool done = [] {
        platform::set_clock_speed(kClockSpeed);
        // Thousands of debug lines per input; the warnings stay.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        static StrictLayer strict_layer;
        return true;
    }();
    (void)done;
}

} // namespace

Findings device(const uint8_t *data, size_t size)
{
    set_up_once();
    const int waits_given_up_before = platform::test_hooks::endless_waits_given_up();
    auto kest = std::make_shared<FuzzedKest>(data, size);
    platform::forget_seen_interfaces();
    platform::install_backend(kest);
    Findings findings;
    {
        QCommUsb worker;
        worker.choose(kest->choice());
        kest->confirm_into(&worker.update_request);
        QObject::connect(&worker, &QThread::finished, [kest] { kest->host_ended(); });
        QObject::connect(&worker, &QCommUsb::signal_status_change, [kest](T_UI_REFRESH status) {
            if (status == UI_REFRESH_READY)
                kest->offered();
        });
        worker.start();
        if (!kest->wait_until_spent(kLongestSilenceMs))
            findings << QStringLiteral("the worker went quiet after %1 steps").arg(kest->steps());
        if (!worker.stop_within(kLongestStopMs)) {
            // The thread cannot be left running into the next input.
            std::fprintf(stderr, "broken invariant: the worker did not stop within %d ms\n", kLongestStopMs);
            std::abort();
        }
    }
    platform::install_backend(nullptr);
    findings << kest->violations();
    if (platform::test_hooks::endless_waits_given_up() != waits_given_up_before)
        findings << QStringLiteral("a wait on a transfer that never started");
    if (platform::open_device_handles() != 0 || platform::open_events() != 0)
        findings << QStringLiteral("%1 device handles and %2 events left open")
                        .arg(platform::open_device_handles())
                        .arg(platform::open_events());
    return findings;
}

} // namespace fuzz
