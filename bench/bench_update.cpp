// The whole update sequence against the simulated device's full-speed timing,
// on the real clock, against the floor that the device's own timing model
// gives for the same traffic: an ideal host that queues every report the
// moment the previous exchange is over. Frames are fixed on the clock, so the
// time above the floor is whole frames lost by a host that turned around too
// late for the frame in progress.

#include "bench_device.h"

#include "sim/transfer_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

constexpr int kDefaultRuns = 3;
constexpr size_t kUpdateFrames = 1541;

struct Spread {
    double mean_us = 0;
    long p50_us = 0;
    long p99_us = 0;
    long max_us = 0;
};

Spread spread_of(std::vector<long> values)
{
    Spread s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.mean_us = static_cast<double>(std::accumulate(values.begin(), values.end(), 0L)) / values.size();
    s.p50_us = values[values.size() / 2];
    s.p99_us = values[values.size() * 99 / 100];
    s.max_us = values.back();
    return s;
}

struct Measurement {
    double update_ms = 0;
    double floor_ms = 0;
    // Where the time went: between transfers (the host: its waits waking
    // up, its own code) and inside them (the device and its scheduler), each
    // as it spreads over the transfers.
    Spread host;
    Spread transfers_over_floor;
    double ratio() const { return update_ms / floor_ms; }
    // Frames are fixed on the clock, so whatever lies above the floor is frames
    // lost to late turnarounds (the host's, or the device's own in the simulator).
    long lost_frames() const { return std::lround(update_ms - floor_ms); }
};

Measurement measure_once()
{
    bench::BenchDevice device("usb=fs", true);
    const auto elapsed = device.run_update();
    const std::vector<sim::Report> reports = device.device().received_reports();
    if (reports.size() != kUpdateFrames)
        bench::fail("the update sent " + std::to_string(reports.size()) + " frames");
    const sim::TransferTiming timing = sim::TransferTiming::for_config(device.config());
    const sim::Micros floor = sim::modelled_total_time(reports, timing);

    Measurement m;
    m.update_ms = std::chrono::duration<double, std::milli>(elapsed).count();
    m.floor_ms = static_cast<double>(floor) / 1000.0;

    // A frame's modelled time covers its write and, for a request, the read
    // of its answer.
    const std::vector<sim::Micros> modelled = sim::modelled_exchange_times(reports, timing);
    const std::vector<bench::TransferTimes> transfers = device.timing()->transfers();
    std::vector<long> gaps, over;
    size_t at = 0;
    for (size_t frame = 0; frame < reports.size() && at < transfers.size(); ++frame) {
        const bool answered = reports[frame][1] == 0x07;
        const size_t last = answered ? at + 1 : at;
        if (last >= transfers.size())
            break;
        long inside = static_cast<long>(transfers[at].completed - transfers[at].started);
        if (answered) {
            inside += static_cast<long>(transfers[last].completed - transfers[last].started);
            gaps.push_back(static_cast<long>(transfers[last].started - transfers[at].completed));
        }
        over.push_back(inside - static_cast<long>(modelled[frame]));
        if (at > 0)
            gaps.push_back(static_cast<long>(transfers[at].started - transfers[at - 1].completed));
        at = last + 1;
    }
    m.host = spread_of(gaps);
    m.transfers_over_floor = spread_of(over);
    return m;
}

void print_spread(const char *what, const Spread &s, size_t count)
{
    std::printf("%s: %.0f ms in all; per %s: mean %.1f us, median %ld us, p99 %ld us, max %ld us\n", what,
                s.mean_us * static_cast<double>(count) / 1000.0, count == kUpdateFrames ? "frame" : "gap", s.mean_us,
                s.p50_us, s.p99_us, s.max_us);
}

} // namespace

// bench_update [runs] [--breakdown]: prints the best run; noise on a busy
// host only ever adds time.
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
    const Measurement &m = *std::min_element(
        measurements.begin(), measurements.end(),
        [](const Measurement &a, const Measurement &b) { return a.ratio() < b.ratio(); });
    std::printf("update: %.0f ms, floor %.0f ms, ratio %.3f\n", m.update_ms, m.floor_ms, m.ratio());
    std::printf("host turnaround: median %ld us, p99 %ld us, max %ld us per exchange; %ld of %.0f frames lost\n",
                m.host.p50_us, m.host.p99_us, m.host.max_us, m.lost_frames(), m.floor_ms);
    if (breakdown) {
        print_spread("host between transfers", m.host, 2 * kUpdateFrames - 1 - (kUpdateFrames - 769));
        print_spread("device beyond its model", m.transfers_over_floor, kUpdateFrames);
    }
    return 0;
}
