#pragma once

#include "app/cli/command_session.h"
#include "app/cli/confirmation_prompt.h"
#include "app/cli/unit_runs.h"
#include "worker/arrival_watch.h"

// `update --station`: a production line's bench. Waits for units to be
// plugged in and updates each new one as it comes, several at once when
// they come together (see UnitRuns); tells when each may be unplugged; ends
// after `count` units (0: at Ctrl-C) with a summary and the worst result.
class StationSession : public CommandSession
{
    Q_OBJECT

public:
    StationSession(CommandOutput &output, bool confirmed_in_advance, int wait_ms, int count);

    void start() override;
    void interrupt() override;

protected:
    DeviceThread &device_thread() override { return watch; }

private:
    void on_answer(bool yes);
    void begin_watching();
    void on_arrived(const QString &path, const QString &serial, bool shows_serial);
    void on_unit_ended(const QString &label, CommandResult result);
    // Once the last unit has ended after the count or Ctrl-C.
    void conclude();

    ArrivalWatch watch;
    ConfirmationPrompt prompt;
    const bool confirmed_in_advance;
    const int count;
    UnitRuns units;
    int started = 0;
    bool watching = false;
    bool closing = false;   // the count is reached or Ctrl-C came: no new unit
    bool concluded = false;
};
