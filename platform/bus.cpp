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

std::vector<SeenInterface> seen_interfaces()
{
    const std::shared_ptr<HidBackend> backend = bus_backend();
    const std::vector<std::u16string> present = backend ? backend->present_interfaces()
                                                        : std::vector<std::u16string>{};
    const auto is_present = [&present](const std::u16string &path) {
        return std::find(present.begin(), present.end(), path) != present.end();
    };

    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    for (const std::u16string &path : present) {
        if (std::find(b.seen.begin(), b.seen.end(), path) == b.seen.end())
            b.seen.push_back(path);
    }
    std::vector<SeenInterface> interfaces;
    interfaces.reserve(b.seen.size());
    for (const std::u16string &path : b.seen)
        interfaces.push_back({path, is_present(path)});
    return interfaces;
}

} // namespace platform
