#include "worker/usb_causes.h"

#include <algorithm>

namespace {

bool among(const std::vector<UsbCause> &causes, const UsbCause &cause)
{
    return std::find(causes.begin(), causes.end(), cause) != causes.end();
}

} // namespace

std::vector<UsbCause> UsbCauses::take(const std::vector<UsbUnit> &look)
{
    std::vector<UsbCause> shown;
    for (const UsbUnit &unit : look) {
        if (const std::optional<UsbCause> cause = cause_of(unit))
            shown.push_back(*cause);
    }
    std::vector<UsbCause> standing_now;
    std::vector<UsbCause> news;
    for (const UsbCause &cause : shown) {
        if (!among(last_look, cause))
            continue;
        standing_now.push_back(cause);
        if (!among(confirmed, cause))
            news.push_back(cause);
    }
    last_look = shown;
    confirmed = standing_now;
    return news;
}

void UsbCauses::forget()
{
    last_look.clear();
    confirmed.clear();
}
