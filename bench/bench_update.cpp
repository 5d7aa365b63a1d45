// The whole update sequence against the simulated device's full-speed timing,
// on the real clock, against the floor that the device's own timing model
// gives for the same traffic.

#include "bench_device.h"

#include "sim/transfer_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kDefaultRuns = 3;
constexpr size_t kUpdateFrames = 1541;

struct Measurement {
    double update_ms = 0;
    double floor_ms = 0;
    // Where the time went: between the transfers (the host: its waits
    // waking, its own code) and inside them (the device and its scheduler).
    double host_ms = 0;
    double transfers_ms = 0;
    double ratio() const { return update_ms / floor_ms; }
};

Measurement measure_once()
{
    bench::BenchDevice device("usb=fs", true);
    const auto elapsed = device.run_update();
    const std::vector<sim::Report> reports = device.device().received_reports();
    if (reports.size() != kUpdateFrames)
        bench::fail("the update sent " + std::to_string(reports.size()) + " frames");
    const sim::Micros floor = sim::modelled_total_time(reports, sim::TransferTiming::for_config(device.config()));

    Measurement m;
    m.update_ms = std::chrono::duration<double, std::milli>(elapsed).count();
    m.floor_ms = static_cast<double>(floor) / 1000.0;
    const std::vector<bench::TransferTimes> transfers = device.timing()->transfers();
    for (size_t i = 0; i < transfers.size(); ++i) {
        m.transfers_ms += static_cast<double>(transfers[i].completed - transfers[i].started) / 1000.0;
        if (i > 0)
            m.host_ms += static_cast<double>(transfers[i].started - transfers[i - 1].completed) / 1000.0;
    }
    return m;
}

} // namespace

// bench_update [runs] [--breakdown]: prints the median run.
int main(int argc, char **argv)
{
    int runs = kDefaultRuns;
    bool breakdown = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--breakdown") == 0)
            breakdown = true;
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    std::vector<Measurement> measurements;
    for (int i = 0; i < runs; ++i)
        measurements.push_back(measure_once());
    std::sort(measurements.begin(), measurements.end(),
              [](const Measurement &a, const Measurement &b) { return a.ratio() < b.ratio(); });
    const Measurement &m = measurements[measurements.size() / 2];
    std::printf("update: %.0f ms, floor %.0f ms, ratio %.3f\n", m.update_ms, m.floor_ms, m.ratio());
    if (breakdown) {
        const double transfers = static_cast<double>(2 * kUpdateFrames - (kUpdateFrames - 769));
        std::printf("between transfers (host): %.0f ms, %.1f us per transfer\n", m.host_ms,
                    1000 * m.host_ms / transfers);
        std::printf("inside transfers (device): %.0f ms, %.1f us per transfer over the floor\n", m.transfers_ms,
                    1000 * (m.transfers_ms - m.floor_ms) / transfers);
    }
    return 0;
}
