/*
 * Feeds a UsbWatch the platform's millisecond clock on the search thread, and copies its last
 * cause under a mutex after each call so that other threads read it without touching the watch.
 */
#include "worker/search_usb_look.h"

#include "platform/windows_services.h"

namespace {

// The clock of the search's pauses, which tests may run fast.
int64_t clock_ms()
{
    LARGE_INTEGER now;
    LARGE_INTEGER per_second;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&per_second);
    // Counter ticks scaled to milliseconds: 5,000,000 ticks at 10,000,000 per second gives 500.
    return now.QuadPart * 1000 / per_second.QuadPart;
}

} // namespace

std::vector<UsbCause> SearchUsbLook::reached()
{
    return keep(watch.reached(clock_ms()));
}

std::vector<UsbCause> SearchUsbLook::not_reached(bool restarting)
{
    return keep(watch.not_reached(clock_ms(), look_at_usb(), restarting));
}

void SearchUsbLook::identified()
{
    watch.identified();
}

std::vector<UsbCause> SearchUsbLook::keep(std::vector<UsbCause> news)
{
    std::lock_guard<std::mutex> lock(last_mutex);
    last = watch.last_cause();
    return news;
}

std::optional<UsbCause> SearchUsbLook::last_cause() const
{
    std::lock_guard<std::mutex> lock(last_mutex);
    return last;
}
