/*
 * Polls the HID bus until stopped. Each look forgets remembered paths no longer listed, skips
 * those passed over, already reported as refused or known to be another device, and queries the
 * rest without holding them. A path is emitted as arrived only when its identity is_kest on two
 * looks in a row. passed_over is the one set shared across threads, hence its mutex.
 */
#include "app/cli/arrival_watch.h"

#include "link/hid_link.h"
#include "worker/device_identity.h"

ArrivalWatch::~ArrivalWatch()
{
    stop();
}

void ArrivalWatch::pass_over(const std::vector<QString> &paths)
{
    std::lock_guard<std::mutex> lock(passed_over_mutex);
    passed_over.insert(paths.begin(), paths.end());
}

void ArrivalWatch::run()
{
    // The first look runs at once; further looks follow each pause for as long as pause returns
    // true.
    do
        look_once();
    while (pause(SEARCH_PAUSE_MS));
}

void ArrivalWatch::look_once()
{
    const std::vector<QString> listed = ListHIDDevices();
    {
        std::lock_guard<std::mutex> lock(passed_over_mutex);
        // Forgetting paths that left the bus means a unit unplugged and plugged back in is queried
        // and reported again.
        keep_present(passed_over, listed);
    }
    keep_present(told_refused, listed);
    keep_present(not_kest, listed);

    std::set<QString> seen_now;
    for (const QString &path : listed) {
        if (stopping())
            return;
        {
            std::lock_guard<std::mutex> lock(passed_over_mutex);
            if (passed_over.count(path))
                continue;
        }
        if (told_refused.count(path) || not_kest.count(path))
            continue;
        bool refused_open = false;
        T_BL_FRAME answer{};
        const QueryOutcome outcome = query_unheld(path, &refused_open, &answer);
        if (refused_open) {
            told_refused.insert(path);
            emit refused(path);
        }
        if (outcome != QueryOutcome::Answered)
            continue;
        const DeviceIdentity identity(answer);
        if (!identity.is_kest()) {
            not_kest.insert(path);
            continue;
        }
        seen_now.insert(path);
        // Reported on its second consecutive look only; seen_once is then replaced by this look's
        // set, so a path that missed one look starts over.
        if (seen_once.count(path))
            emit arrived(path, identity.has_serial() ? identity.serial_text() : QString());
    }
    seen_once = seen_now;
}
