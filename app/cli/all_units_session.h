#pragma once

#include "app/cli/command_session.h"
#include "app/cli/confirmation_prompt.h"
#include "app/cli/device_listing.h"

#include <QVector>

#include <memory>
#include <vector>

class UnitClaims;
class UpdateSession;

// `update --all`: every Kest I plugged in is updated at the same time, each
// by a worker of its own on its own thread, which follows its unit alone
// and never opens another's. Each unit's lines and result carry its serial;
// a summary and the worst result end the run.
class AllUnitsSession : public CommandSession
{
    Q_OBJECT

public:
    AllUnitsSession(CommandOutput &output, bool confirmed_in_advance, int wait_ms);
    ~AllUnitsSession() override;

    void start() override;
    void interrupt() override;

protected:
    DeviceThread &device_thread() override { return listing; }

private:
    struct Unit {
        std::unique_ptr<CommandOutput> output;
        std::unique_ptr<UpdateSession> session;   // null: a unit that may not be opened
        bool ended = false;
    };

    void on_listing_finished();
    void on_answer(bool yes);
    void start_units();
    void on_unit_finished();
    // Once every unit has ended: the summary, then the exit.
    void conclude();

    DeviceListing listing;
    ConfirmationPrompt prompt;
    const bool confirmed_in_advance;
    const int wait_ms;
    std::shared_ptr<UnitClaims> claims;
    std::vector<Unit> units;
    QVector<CommandResult> results;
    bool units_started = false;
};
