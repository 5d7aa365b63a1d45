// How a search follows its unit once it has found it: across the unit's
// restarts, by its serial, or by its appearance when it shows none.

#include "worker/device_search.h"

#include "worker/device_identity.h"
#include "worker/unit_claims.h"

void *DeviceSearch::open_followed(DWORD *open_error, QString *refusal)
{
    *open_error = ERROR_FILE_NOT_FOUND;
    const std::vector<QString> listed = ListHIDDevices();
    forget_absent(listed);
    std::vector<QString> by_serial;
    std::vector<QString> appeared;   // no serial to tell them by
    // New units that another worker of this process holds: one of them may
    // be this unit, taken by a worker that could not tell them apart either.
    int appeared_held = 0;
    for (const QString &path : listed) {
        if (stopping())
            break;
        if (present_before.count(path) || other_units.count(path))
            continue;
        if (!claim(path)) {
            ++appeared_held;
            continue;
        }
        bool refused = false;
        void *handle = open_path(path, &refused);
        T_BL_FRAME answer{};
        const bool answered = handle && identify_device(handle, &answer) == QueryOutcome::Answered;
        if (handle)
            close_device();
        if (refused)
            *open_error = ERROR_ACCESS_DENIED;
        if (!answered) {
            unclaim(path);   // not there yet, or not now: asked again on the next pass
            continue;
        }
        const DeviceIdentity identity(answer);
        if (followed_serial.isEmpty() || !identity.has_serial()) {
            // Known by its serial, the unit can only reappear without one in update mode.
            if (followed_serial.isEmpty() || identity.in_update_mode()) {
                appeared.push_back(path);
                continue;
            }
        } else if (identity.serial_text() == followed_serial) {
            by_serial.push_back(path);
            continue;
        }
        other_units.insert(path);
        unclaim(path);
    }
    if (stopping()) {
        for (const std::vector<QString> *found : {&by_serial, &appeared})
            for (const QString &path : *found)
                unclaim(path);
        return nullptr;
    }
    if (!by_serial.empty()) {
        // The unit itself is back: those without a serial are others.
        for (const QString &path : appeared) {
            other_units.insert(path);
            unclaim(path);
        }
        return open_single(by_serial,
                           QString::fromUtf8("%1 Velandrix Kest I répondent au numéro de série %2 : impossible de "
                                             "savoir lequel suivre")
                               .arg(by_serial.size())
                               .arg(followed_serial),
                           open_error, refusal);
    }
    const QString several = QString::fromUtf8("%1 Velandrix Kest I sans numéro de série sont apparus depuis que "
                                              "celui-ci a redémarré : impossible de savoir lequel suivre ; "
                                              "laissez-en un seul branché et relancez")
                                .arg(appeared.size() + static_cast<size_t>(appeared_held));
    if (!appeared.empty() && appeared_held > 0) {
        for (const QString &path : appeared)
            unclaim(path);
        *refusal = several;
        return nullptr;
    }
    return open_single(appeared, several, open_error, refusal);
}

void DeviceSearch::forget_absent(const std::vector<QString> &listed)
{
    keep_present(present_before, listed);
    keep_present(other_units, listed);
}

void DeviceSearch::keep_present(std::set<QString> &paths, const std::vector<QString> &listed)
{
    const std::set<QString> present(listed.begin(), listed.end());
    for (auto it = paths.begin(); it != paths.end();)
        it = present.count(*it) ? std::next(it) : paths.erase(it);
}

void DeviceSearch::follow_unit(const DeviceIdentity &identity)
{
    if (choice.kind == DeviceChoice::Kind::First)
        return;
    if (identity.has_serial())
        followed_serial = identity.serial_text();
    present_before.clear();
    for (const QString &path : ListHIDDevices()) {
        if (path != held_path)
            present_before.insert(path);
    }
    following = true;
}
