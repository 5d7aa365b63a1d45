#pragma once

#include "worker/usb_causes.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// What a search for one unit tells of USB while it finds no Kest I it can
// use, one pass at a time; no thread, no device, its time handed in. Each
// cause of a unit once while it stands, and again after a unit was
// identified; nothing at all with the Kest I's ids
// for HINT_AFTER_MS since the search began: the hint, once; a unit that comes
// back UNSTEADY_RETURNS times within UNSTEADY_WITHIN_MS without being
// identified: that, once until one is identified.
class UsbWatch
{
public:
    static constexpr int64_t HINT_AFTER_MS = 30000;
    static constexpr int64_t UNSTEADY_WITHIN_MS = 30000;
    static constexpr int UNSTEADY_RETURNS = 3;
    // While the unit the search holds restarts: Windows may take that long
    // to give the HID driver to a mode of the unit it has not seen before.
    static constexpr int LOOKS_TO_STAND_RESTARTING = 15;

    // A pass that reached a Kest I interface: opened it, or found it refused
    // or held. What to tell now.
    std::vector<UsbCause> reached(int64_t now_ms);
    // A pass that reached none, and what USB showed then: the causes to tell
    // now. `restarting`: the unit the search holds is away to restart.
    std::vector<UsbCause> not_reached(int64_t now_ms, const std::vector<UsbUnit> &usb, bool restarting = false);
    // The unit the search holds answered as a Kest I.
    void identified();

    // What to end on, as of the last pass: the first standing cause, else
    // the unsteady unit, else NotOnUsb when USB showed nothing; none when the
    // last pass reached a Kest I or USB showed one that HID reaches.
    std::optional<UsbCause> last_cause() const;

private:
    // Counts a return after an absence, and the hint's time; adds what is news.
    void seen(int64_t now_ms, bool seen_now, std::vector<UsbCause> *news);

    UsbCauses causes;
    std::optional<int64_t> began_ms;
    bool ever_seen = false;
    bool seen_last = false;
    bool hint_told = false;
    bool unsteady_told = false;
    bool reached_last = false;
    bool usb_empty_last = false;
    std::deque<int64_t> returns;   // when the unit came back, within the last UNSTEADY_WITHIN_MS
};
