/*
 * Keeps, pass by pass, what USB showed while a search finds no usable Kest I, and decides which
 * causes are news. reached and not_reached both run seen, which keeps the hint clock and counts
 * returns. identified resets the news, and last_cause reads the flags the last pass left.
 */
#include "worker/usb_watch.h"

std::vector<UsbCause> UsbWatch::reached(int64_t now_ms)
{
    // What USB showed stands: reaching a unit that then goes again, as a
    // restart does, is no news of the others.
    reached_last = true;
    std::vector<UsbCause> news;
    seen(now_ms, true, &news);
    return news;
}

std::vector<UsbCause> UsbWatch::not_reached(int64_t now_ms, const std::vector<UsbUnit> &usb, bool restarting)
{
    reached_last = false;
    usb_empty_last = usb.empty();
    // While restarting, a cause must hold for LOOKS_TO_STAND_RESTARTING passes instead of the
    // usual count.
    std::vector<UsbCause> news =
        causes.take(usb, restarting ? LOOKS_TO_STAND_RESTARTING : UsbCauses::LOOKS_TO_STAND);
    // Any unit with the ids counts as seen, even one HID doesn't reach.
    seen(now_ms, !usb.empty(), &news);
    return news;
}

void UsbWatch::seen(int64_t now_ms, bool seen_now, std::vector<UsbCause> *news)
{
    // The first pass of either kind starts the hint clock.
    if (!began_ms)
        began_ms = now_ms;
    if (seen_now && ever_seen && !seen_last)
        returns.push_back(now_ms);
    // For example, returns at 0, 10000 and 25000 ms leave three entries, so Unsteady is told. If
    // the third return came at 31000, the entry at 0 would be dropped first, leaving two.
    while (!returns.empty() && now_ms - returns.front() > UNSTEADY_WITHIN_MS)
        returns.pop_front();
    ever_seen = ever_seen || seen_now;
    seen_last = seen_now;
    if (!unsteady_told && static_cast<int>(returns.size()) >= UNSTEADY_RETURNS) {
        unsteady_told = true;
        news->push_back({UsbCause::Kind::Unsteady, QString(), QString(), 0});
    }
    if (!ever_seen && !hint_told && now_ms - *began_ms >= HINT_AFTER_MS) {
        hint_told = true;
        news->push_back({UsbCause::Kind::NotOnUsb, QString(), QString(), 0});
    }
}

void UsbWatch::identified()
{
    // A unit in use since: whatever USB shows next is news.
    causes.forget();
    // hint_told stays set, so the hint is told at most once per watch.
    returns.clear();
    unsteady_told = false;
}

std::optional<UsbCause> UsbWatch::last_cause() const
{
    if (reached_last)
        return std::nullopt;
    if (!causes.standing().empty())
        return causes.standing().front();
    if (unsteady_told)
        return UsbCause{UsbCause::Kind::Unsteady, QString(), QString(), 0};
    if (usb_empty_last && began_ms)
        return UsbCause{UsbCause::Kind::NotOnUsb, QString(), QString(), 0};
    return std::nullopt;
}
