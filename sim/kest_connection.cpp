/*
 * Forwards each handle operation to the shared bus together with this handle's link, so the bus
 * holds all the state and locking. The destructor closes the link, and the shared pointer keeps
 * the bus alive for as long as any connection still uses it.
 */
#include "sim/kest_connection.h"

namespace sim {

KestConnection::KestConnection(std::shared_ptr<KestBus> bus, KestBus::Link *link)
    : bus(std::move(bus)), link(link)
{
}

KestConnection::~KestConnection()
{
    bus->close(link);
}

bool KestConnection::start_write(const uint8_t *report, DWORD length, platform::IoCompletion *done)
{
    return bus->start_write(link, report, length, done);
}

bool KestConnection::start_read(uint8_t *buffer, DWORD length, platform::IoCompletion *done)
{
    return bus->start_read(link, buffer, length, done);
}

bool KestConnection::abort(platform::IoCompletion *operation)
{
    return bus->abort(link, operation);
}

bool KestConnection::identity(platform::HidIdentity *out)
{
    return bus->identity(link, out);
}

} // namespace sim
