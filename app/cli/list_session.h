#pragma once

#include "app/cli/command_session.h"
#include "worker/bus_listing.h"

// `list`: one line per Kest I on the host, from its query answer alone;
// every device is asked nothing else and stays as it is.
class ListSession : public CommandSession
{
    Q_OBJECT

public:
    ListSession(CommandOutput &output, int wait_ms);

    void start() override;

protected:
    DeviceThread &device_thread() override { return listing; }

private:
    void on_listing_finished();

    BusListing listing;
};
