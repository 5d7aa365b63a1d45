#include "worker/device_search.h"

#include "worker/device_identity.h"
#include "worker/unit_claims.h"

#include <QDebug>

namespace {

// What usually keeps a listed device from being opened, on each platform.
#ifdef _WIN32
const char DEVICE_INACCESSIBLE[] = "Velandrix détecté mais inaccessible (utilisé par un autre programme ?)";
#else
const char DEVICE_INACCESSIBLE[] =
    "Velandrix détecté mais inaccessible : vérifiez les droits d'accès (règle udev, voir README)";
#endif

} // namespace

DeviceSearch::~DeviceSearch() = default;

QString device_inaccessible_line()
{
    return QString::fromUtf8(DEVICE_INACCESSIBLE);
}

void *DeviceSearch::open_device()
{
    while (!stopping()) {
        QString refusal;
        DWORD open_error = ERROR_SUCCESS;
        void *handle = choice.kind == DeviceChoice::Kind::First ? OpenHIDDevice(KEST_VENDOR_ID, KEST_PRODUCT_ID)
                                                                : open_chosen(&open_error, &refusal);
        // A refusal ends the search: the caller gets null, just as when stopping.
        if (!refusal.isEmpty()) {
            choice_refused(refusal);
            return nullptr;
        }
        if (handle) {
            refusal_told = false;
            qDebug() << "device opened";
            // Held before the stop check, so that a stop arriving meanwhile can cancel it, and
            // end_connection then closes it.
            hold_device(handle);
            if (!stopping())
                return handle;
            end_connection();
            return nullptr;
        }
        // open_chosen has stored its own error; only OpenHIDDevice leaves it in the system's last
        // error.
        if (choice.kind == DeviceChoice::Kind::First)
            open_error = GetLastError();
        qDebug() << "device NOT FOUND";
        // The inaccessible line is told once per run of refusals. Any other outcome rearms it, so
        // a device that goes and comes back refused is told again.
        if (!OpenWasRefused(open_error)) {
            refusal_told = false;
        } else if (!refusal_told) {
            device_inaccessible(device_inaccessible_line());
            refusal_told = true;
        }
        pause(SEARCH_PAUSE_MS);
    }
    return nullptr;
}

void *DeviceSearch::open_chosen(DWORD *open_error, QString *refusal)
{
    if (following)
        return open_followed(open_error, refusal);
    // A chosen path counts as not found until it is claimed and opened; a path that another worker
    // holds is simply not found on this pass.
    if (choice.kind == DeviceChoice::Kind::Path) {
        *open_error = ERROR_FILE_NOT_FOUND;
        if (!claim(choice.path))
            return nullptr;
        return open_single({choice.path}, QString(), open_error, refusal);
    }
    const std::vector<QString> found = candidates(open_error);
    // Used by open_single only when more than one candidate remains, with found.size() as %1, for
    // example 2 for two units with the chosen serial.
    const QString several =
        choice.kind == DeviceChoice::Kind::Serial
            ? QString::fromUtf8("%1 Velandrix Kest I répondent au numéro de série %2 : choisissez-en un "
                                "avec --path (chemins : velandrix-cli list)")
                  .arg(found.size())
                  .arg(choice.serial)
            : QString::fromUtf8("%1 Velandrix Kest I trouvés : choisissez-en un avec --serial "
                                "(numéros de série : velandrix-cli list) ou --path")
                  .arg(found.size());
    return open_single(found, several, open_error, refusal);
}

void *DeviceSearch::open_single(const std::vector<QString> &found, const QString &several_refusal,
                                DWORD *open_error, QString *refusal)
{
    if (found.size() > 1) {
        *refusal = several_refusal;
        for (const QString &path : found)
            unclaim(path);
        return nullptr;
    }
    // With no candidate, *open_error stays as the caller set it: ERROR_FILE_NOT_FOUND, or
    // ERROR_ACCESS_DENIED from candidates.
    if (found.empty())
        return nullptr;
    // The candidate was closed again meanwhile; it may have gone since.
    void *handle = OpenHIDDevicePath(found.front(), KEST_VENDOR_ID, KEST_PRODUCT_ID);
    if (!handle) {
        *open_error = GetLastError();
        unclaim(found.front());
        return nullptr;
    }
    *open_error = ERROR_SUCCESS;
    // Recorded as held so that end_connection gives its claim back.
    held_at(found.front());
    return handle;
}

std::vector<QString> DeviceSearch::candidates(DWORD *open_error)
{
    *open_error = ERROR_FILE_NOT_FOUND;
    std::vector<QString> found;
    for (const QString &path : ListHIDDevices()) {
        if (stopping())
            break;
        // Paths that another worker holds are skipped entirely.
        if (!claim(path))
            continue;
        bool refused = false;
        void *handle = open_path(path, &refused);
        if (!handle) {
            other_units.erase(path);   // gone: a unit plugged in there is asked anew
            if (refused) {
                *open_error = ERROR_ACCESS_DENIED;
                // Without a choice, a unit that may not be opened still counts:
                // alone, its open is refused again and told.
                if (choice.kind == DeviceChoice::Kind::Only) {
                    found.push_back(path);
                    continue;
                }
            }
            unclaim(path);
            continue;
        }
        // With Only, every opened unit counts. By serial, a path already known to carry another
        // serial is rejected without a query.
        const bool chosen = choice.kind == DeviceChoice::Kind::Only ||
                            (!other_units.count(path) && carries_chosen_serial(path, handle));
        // Each candidate is closed before the next opens, since the thread holds one device handle
        // at a time; open_single opens the kept one again.
        close_device();
        if (chosen)
            found.push_back(path);
        else
            unclaim(path);
    }
    // A stop during the listing gives every kept claim back and returns nothing, so the pass opens
    // nothing and open_device's loop ends.
    if (stopping()) {
        for (const QString &path : found)
            unclaim(path);
        return {};
    }
    return found;
}

void DeviceSearch::end_connection()
{
    // Empty for Kind::First, which claims nothing.
    if (!held_path.isEmpty())
        unclaim(held_path);
    held_path.clear();
    // Becomes true only when a followed unit's connection ends; held_at clears it on the next
    // open.
    away = following;
    // Last, under the device lock, which the stopping thread takes too.
    close_device();
}

void DeviceSearch::held_at(const QString &path)
{
    held_path = path;
    away = false;
    // last_path is read from other threads through unit_path, hence the lock.
    std::lock_guard<std::mutex> lock(last_path_mutex);
    last_path = path;
}

QString DeviceSearch::unit_path() const
{
    std::lock_guard<std::mutex> lock(last_path_mutex);
    return last_path;
}

bool DeviceSearch::claim(const QString &path)
{
    // Without shared claims, every path counts as claimed.
    return !claims || claims->take(path);
}

void DeviceSearch::unclaim(const QString &path)
{
    if (claims)
        claims->give_back(path);
}

bool DeviceSearch::carries_chosen_serial(const QString &path, void *handle)
{
    T_BL_FRAME answer{};
    // A unit that gives no answer is not chosen, but it is not remembered either, so it is asked
    // again on the next pass.
    if (identify_device(handle, &answer) != QueryOutcome::Answered)
        return false;
    // An exact text match: the chosen serial must be in serial_text's form of 16 upper-case
    // hexadecimal digits.
    if (DeviceIdentity(answer).serial_text() == choice.serial)
        return true;
    other_units.insert(path);
    return false;
}

DeviceSearch::QueryOutcome DeviceSearch::query_device(void *handle, T_BL_FRAME *answer)
{
    T_BL_FRAME request{};
    request.command = BL_CMD_QUERY_INFO;
    const int result = SendRecv_velandrix(handle, request, answer, QUERY_TIMEOUT_MS);
    // The stop is checked before the result, since a cancelled exchange fails just as a lost
    // device does.
    if (stopping())
        return QueryOutcome::Stopped;
    if (result != BL_OK)
        return QueryOutcome::Lost;
    return answer->command == BL_CMD_QUERY_INFO ? QueryOutcome::Answered : QueryOutcome::Ignored;
}

DeviceSearch::QueryOutcome DeviceSearch::identify_device(void *handle, T_BL_FRAME *answer)
{
    QueryOutcome outcome;
    do {
        outcome = query_device(handle, answer);
    } while (outcome == QueryOutcome::Ignored && pause(POLL_PAUSE_MS));
    return outcome == QueryOutcome::Ignored ? QueryOutcome::Stopped : outcome;
}

DeviceSearch::QueryOutcome DeviceSearch::query_unheld(const QString &path, bool *refused, T_BL_FRAME *answer)
{
    *refused = false;
    // A path claimed elsewhere reads as Lost.
    if (!claim(path))
        return QueryOutcome::Lost;
    void *handle = open_path(path, refused);
    QueryOutcome outcome = QueryOutcome::Lost;
    if (handle) {
        outcome = identify_device(handle, answer);
        close_device();
    }
    // The claim is given back even when the open failed.
    unclaim(path);
    return outcome;
}

void *DeviceSearch::open_path(const QString &path, bool *refused)
{
    void *handle = OpenHIDDevicePath(path, KEST_VENDOR_ID, KEST_PRODUCT_ID);
    *refused = !handle && OpenWasRefused(GetLastError());
    if (handle)
        hold_device(handle);
    return handle;
}
