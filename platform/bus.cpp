/*
 * Holds the process-wide bus: the installed backend and every interface path the backend has
 * listed, behind one mutex. seen_interfaces merges the backend's current list into that record,
 * then reports each remembered path with whether it is present now.
 */
#include "platform/bus.h"

#include "platform/bus_state.h"

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

struct Bus {
    std::mutex mutex;
    std::shared_ptr<HidBackend> backend;   // null: nothing on the bus
    std::vector<std::u16string> seen;
};

Bus &bus()
{
    static Bus the_bus;
    return the_bus;
}

} // namespace

void install_backend(std::shared_ptr<HidBackend> backend)
{
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.backend = std::move(backend);
}

void forget_seen_interfaces()
{
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.seen.clear();
}

std::shared_ptr<HidBackend> bus_backend()
{
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.backend;
}

std::vector<ListedInterface> seen_interfaces()
{
    // The backend is copied out under the lock and asked for its list after the lock is released,
    // so the bus mutex is not held across the backend's call.
    const std::shared_ptr<HidBackend> backend = bus_backend();
    const std::vector<ListedInterface> listed = backend ? backend->listed_interfaces()
                                                        : std::vector<ListedInterface>{};
    const auto is_present = [&listed](const std::u16string &path) {
        return std::any_of(listed.begin(), listed.end(),
                           [&path](const ListedInterface &entry) { return entry.present && entry.path == path; });
    };

    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    for (const ListedInterface &entry : listed) {
        if (std::find(b.seen.begin(), b.seen.end(), entry.path) == b.seen.end())
            b.seen.push_back(entry.path);
    }
    std::vector<ListedInterface> interfaces;
    interfaces.reserve(b.seen.size());
    for (const std::u16string &path : b.seen)
        interfaces.push_back({path, is_present(path)});
    return interfaces;
}

} // namespace platform
