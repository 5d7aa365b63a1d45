// What the host itself spends per exchange: whole update sequences against
// the instant simulated device, where every wait ends as soon as it starts.

#include "bench_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDefaultRuns = 10;
constexpr double kExchangesPerUpdate = 1541;

} // namespace

// bench_host_cost [runs]: prints the best run.
int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    double best_us = 0;
    for (int i = 0; i < runs; ++i) {
        bench::BenchDevice device("", false);
        const double us = std::chrono::duration<double, std::micro>(device.run_update()).count();
        best_us = i == 0 ? us : std::min(best_us, us);
    }
    std::printf("host: %.1f us per exchange\n", best_us / kExchangesPerUpdate);
    return 0;
}
