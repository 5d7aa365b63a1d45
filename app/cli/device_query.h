#pragma once

#include "worker/device_identity.h"
#include "worker/device_thread.h"

#include <optional>

// info's thread: looks for the Kest I as the worker does and asks it who it
// is, with the query and nothing else, then ends.
class DeviceQuery : public DeviceThread
{
public:
    ~DeviceQuery() override;

    // Once the thread has finished: the first valid answer, unless it was
    // stopped before one came.
    const std::optional<DeviceIdentity> &identity() const { return found; }

protected:
    void run() override;

private:
    // Queries the open device until it answers validly or stops answering.
    std::optional<DeviceIdentity> query(void *handle);

    std::optional<DeviceIdentity> found;
};
