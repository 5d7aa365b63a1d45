/*
 * Counts searches in a row whose open was refused, and lets each run of refusals be told once: by
 * searched from its second refusal, or by wait_ends earlier.
 */
#include "worker/refusal_notice.h"

void RefusalNotice::searched(bool refused, const std::function<void()> &tell)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!refused) {
        refused_searches = 0;
        told = false;
        return;
    }
    ++refused_searches;
    // With TOLD_AFTER_SEARCHES at 2, the second refusal in a row tells; a third finds told set and
    // stays silent.
    if (refused_searches >= TOLD_AFTER_SEARCHES && !told) {
        told = true;
        tell();
    }
}

void RefusalNotice::opened()
{
    std::lock_guard<std::mutex> lock(mutex);
    refused_searches = 0;
    told = false;
}

RefusalNotice::AtWaitEnd RefusalNotice::wait_ends()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (refused_searches == 0)
        return AtWaitEnd::Nothing;
    if (told)
        return AtWaitEnd::ToldBefore;
    told = true;
    return AtWaitEnd::TellNow;
}
