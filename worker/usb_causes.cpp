/*
 * Keeps, from one look at USB to the next, how many looks in a row have shown each cause. A cause
 * becomes news the first look it reaches the required run, and stays quiet while the run goes on.
 */
#include "worker/usb_causes.h"

#include <algorithm>

namespace {

bool among(const std::vector<UsbCause> &causes, const UsbCause &cause)
{
    return std::find(causes.begin(), causes.end(), cause) != causes.end();
}

} // namespace

std::vector<UsbCause> UsbCauses::take(const std::vector<UsbUnit> &look, int looks_to_stand)
{
    std::vector<Shown> shown;
    for (const UsbUnit &unit : look) {
        const std::optional<UsbCause> cause = cause_of(unit);
        if (!cause)
            continue;
        const auto before = std::find_if(last_look.begin(), last_look.end(),
                                         [&](const Shown &earlier) { return earlier.cause == *cause; });
        // A cause seen in the last look continues its run; any other starts at 1. With
        // LOOKS_TO_STAND 2, looks 1, 2 and 3 give counts 1, 2 and 3, and the cause is news only at
        // 2.
        shown.push_back({*cause, before == last_look.end() ? 1 : before->looks + 1});
    }
    std::vector<UsbCause> standing_now;
    std::vector<UsbCause> news;
    for (const Shown &each : shown) {
        if (each.looks < looks_to_stand)
            continue;
        standing_now.push_back(each.cause);
        if (!among(confirmed, each.cause))
            news.push_back(each.cause);
    }
    // A cause missing from one look loses its run; if it comes back, it must stand again and is
    // news again.
    last_look = shown;
    confirmed = standing_now;
    return news;
}

void UsbCauses::forget()
{
    // Clearing both lists restarts every run from 1.
    last_look.clear();
    confirmed.clear();
}
