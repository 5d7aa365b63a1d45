#pragma once

#include "worker/usb_watch.h"

#include <mutex>
#include <optional>

// The look at USB of a search for one unit, on the search's thread: after
// each pass that found no Kest I interface it can use, what USB shows, kept
// by a UsbWatch on the platform's clock.
class SearchUsbLook
{
public:
    // Each returns what is news, to be told now.
    std::vector<UsbCause> reached();
    std::vector<UsbCause> not_reached(bool restarting);
    void identified();

    // From any thread: see UsbWatch::last_cause.
    std::optional<UsbCause> last_cause() const;

private:
    std::vector<UsbCause> keep(std::vector<UsbCause> news);

    UsbWatch watch;
    mutable std::mutex last_mutex;
    std::optional<UsbCause> last;
};
