#pragma once

#include "app/cli/command_output.h"
#include "app/cli/command_result.h"
#include "app/cli/unit_label.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

class UpdateSession;

// The updates of several units in one process, side by side: one worker each,
// on its own thread, following its own unit and never opening another's.
// Each unit's lines and result go to an output marked with its label.
class UnitRuns : public QObject
{
    Q_OBJECT

public:
    UnitRuns(CommandOutput &output, int wait_ms);
    ~UnitRuns() override;

    // Starts the update of the unit at `path`, confirmed in advance.
    void start(const QString &path, const UnitLabel &label);
    // A unit that may not be opened: told, and counted as absent.
    void inaccessible(const QString &path);
    // A unit that another program holds: left alone, told, and counted as absent.
    void held(const QString &path);
    // A unit on USB that HID does not reach: told, by its place, and counted as absent.
    void on_usb_only(const UsbCause &cause);

    int running() const;
    // How many units have a result.
    int ended() const;
    // A running unit has gone and is searched for: a unit that appears now may be it.
    bool any_away() const;
    // The paths the ended units were last seen at.
    std::vector<QString> ended_paths() const;
    // The serials of the running units that show one.
    QStringList running_serials() const;

    // Ctrl-C: every running unit is asked to stop before any is waited for.
    void interrupt();
    // Once none runs: the summary, then the result that weighs most. The
    // process leaves at once when a unit's thread still waits for a cancelled
    // transfer.
    CommandResult conclude();

signals:
    // A unit's result is in; `label` names it as its lines do.
    void unit_ended(const QString &label, CommandResult result);

private:
    struct Unit {
        UnitLabel label;
        std::unique_ptr<CommandOutput> output;
        std::unique_ptr<UpdateSession> session;   // null: it may not be opened
        std::optional<CommandResult> result;      // once it has ended
    };

    void on_finished();
    void left_alone(const QString &label, const QString &line, const std::optional<UsbCause> &cause = std::nullopt);
    void ended_as(Unit &unit, CommandResult result);

    CommandOutput &output;
    const int wait_ms;
    std::vector<Unit> units;
};
