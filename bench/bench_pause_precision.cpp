// How late the layer's short pauses end on the real clock: Sleep(1) and a
// 1 ms time-out of WaitForSingleObject. An update of 2 300 one-millisecond
// exchanges stays within a few percent of the device's floor only when these
// overrun by microseconds.

#include "platform/clock.h"
#include "platform/windows_services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int kDefaultPauses = 200;
constexpr platform::Micros kPauseUs = 1000;

// Clock time each pause took beyond its millisecond, sorted.
std::vector<platform::Micros> overruns_of(int count, const std::function<void()> &pause)
{
    std::vector<platform::Micros> overruns;
    overruns.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const platform::Micros start = platform::now_us();
        pause();
        overruns.push_back(platform::now_us() - start - kPauseUs);
    }
    std::sort(overruns.begin(), overruns.end());
    return overruns;
}

void print(const char *what, const std::vector<platform::Micros> &overruns)
{
    std::printf("%s: overrun median %lld us, 90%% %lld us, max %lld us\n", what,
                static_cast<long long>(overruns[overruns.size() / 2]),
                static_cast<long long>(overruns[overruns.size() * 9 / 10]),
                static_cast<long long>(overruns.back()));
}

} // namespace

// bench_pause_precision [pauses]
int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultPauses;
    print("Sleep(1)", overruns_of(count, [] { Sleep(1); }));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    print("1 ms time-out", overruns_of(count, [event] { WaitForSingleObject(event, 1); }));
    CloseHandle(event);
    return 0;
}
