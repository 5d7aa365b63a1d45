#pragma once

#include "app/cli/command_session.h"
#include "app/cli/confirmation_prompt.h"
#include "worker/bus_listing.h"
#include "app/cli/unit_runs.h"

// `update --all`: every Kest I plugged in is updated at the same time (see
// UnitRuns); a summary and the worst result end the run.
class AllUnitsSession : public CommandSession
{
    Q_OBJECT

public:
    AllUnitsSession(CommandOutput &output, bool confirmed_in_advance, int wait_ms);

    void start() override;
    void interrupt() override;

protected:
    DeviceThread &device_thread() override { return listing; }

private:
    void on_listing_finished();
    void on_answer(bool yes);
    void start_units();

    BusListing listing;
    ConfirmationPrompt prompt;
    const bool confirmed_in_advance;
    UnitRuns units;
    bool units_started = false;
};
