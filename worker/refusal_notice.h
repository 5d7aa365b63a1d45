#pragma once

#include <functional>
#include <mutex>

// When the user hears that a Kest I may not be opened. A new hidraw node is
// root's until udev gives the user at the seat its rights, and a search can
// fall in between, after each restart of an update: a refusal is told once
// it has lasted through the next search, or to the end of the caller's
// wait; once while it lasts. No thread, no device.
class RefusalNotice
{
public:
    // A refusal is told on the search that finds it refused this many times in a row.
    static constexpr int TOLD_AFTER_SEARCHES = 2;

    // One search that opened nothing, `refused` by the system or not (gone,
    // none there). `tell` runs, under the notice's lock, when the refusal
    // is to be told now.
    void searched(bool refused, const std::function<void()> &tell);
    // The search opened the unit: a refusal after it is a new one.
    void opened();

    enum class AtWaitEnd {
        Nothing,      // the last search was not refused
        ToldBefore,   // told already; the line may still be on its way
        TellNow,      // refused and not told: the caller tells it, and the search no more
    };
    // From any thread, when the caller stops waiting for the unit.
    AtWaitEnd wait_ends();

private:
    std::mutex mutex;
    int refused_searches = 0;
    bool told = false;
};
