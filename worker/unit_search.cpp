#include "worker/unit_search.h"

#include "link/hid_link.h"
#include "worker/unit_claims.h"
#include "worker/unit_probe.h"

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

QString device_inaccessible_line()
{
    return QString::fromUtf8(DEVICE_INACCESSIBLE);
}

void *UnitSearch::open_device()
{
    using Kind = UnitChoice::Verdict::Kind;
    while (!probe.stopping()) {
        BusLook look;
        if (choice.needs_look()) {
            look = look_at_bus(probe, claims.get(), [this](const QString &path) { return choice.probe_for(path); },
                               true);
            if (look.stopped) {
                give_back(look, QString());
                return nullptr;
            }
        }
        const UnitChoice::Verdict verdict = choice.decide(look);
        others_seen = choice.others_seen();
        give_back(look, verdict.kind == Kind::Open ? verdict.path : QString());
        DWORD open_error = ERROR_FILE_NOT_FOUND;
        void *handle = nullptr;
        switch (verdict.kind) {
        case Kind::Refuse:
            if (on_refused)
                on_refused(verdict.refusal);
            return nullptr;
        case Kind::OpenFirst:
            handle = OpenHIDDevice(KEST_VENDOR_ID, KEST_PRODUCT_ID);
            if (!handle)
                open_error = GetLastError();
            break;
        case Kind::Open:
            handle = open_at(verdict.path, choice.needs_look(), &open_error);
            break;
        case Kind::Wait:
            open_error = verdict.open_refused ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
            break;
        }
        if (handle) {
            refusal_told = false;
            qDebug() << "device opened";
            probe.hold(handle);
            if (!probe.stopping())
                return handle;
            end_connection();
            return nullptr;
        }
        qDebug() << "device NOT FOUND";
        if (!OpenWasRefused(open_error)) {
            refusal_told = false;
        } else if (!refusal_told) {
            if (on_inaccessible)
                on_inaccessible(device_inaccessible_line());
            refusal_told = true;
        }
        probe.pause(SEARCH_PAUSE_MS);
    }
    return nullptr;
}

void *UnitSearch::open_at(const QString &path, bool claimed, DWORD *open_error)
{
    if (!claimed && !claim(path))
        return nullptr;
    // A unit the look found was closed again meanwhile; it may have gone since.
    void *handle = OpenHIDDevicePath(path, KEST_VENDOR_ID, KEST_PRODUCT_ID);
    if (!handle) {
        *open_error = GetLastError();
        unclaim(path);
        return nullptr;
    }
    *open_error = ERROR_SUCCESS;
    held_at(path);
    return handle;
}

void UnitSearch::give_back(const BusLook &look, const QString &kept)
{
    for (const SeenUnit &unit : look.units) {
        if (unit.state != SeenUnit::State::Passed && unit.state != SeenUnit::State::Held && unit.path != kept)
            unclaim(unit.path);
    }
}

void UnitSearch::end_connection()
{
    if (!held_path.isEmpty())
        unclaim(held_path);
    held_path.clear();
    away = choice.following();
    // Last, under the device lock, which the stopping thread takes too.
    probe.close();
}

void UnitSearch::found(const DeviceIdentity &identity)
{
    choice.found(identity, held_path, ListHIDDevices());
}

void UnitSearch::held_at(const QString &path)
{
    held_path = path;
    away = false;
    std::lock_guard<std::mutex> lock(last_path_mutex);
    last_path = path;
}

QString UnitSearch::unit_path() const
{
    std::lock_guard<std::mutex> lock(last_path_mutex);
    return last_path;
}

bool UnitSearch::claim(const QString &path)
{
    return !claims || claims->take(path);
}

void UnitSearch::unclaim(const QString &path)
{
    if (claims)
        claims->give_back(path);
}
