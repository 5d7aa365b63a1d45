/*
 * Keeps one entry per unit of a station run: its label, an output of its own from for_unit, an
 * UpdateSession started by path, and a result once it ends. Units that cannot be updated are added
 * already ended, as NoDevice. The running count, the running serials and the ended paths all come
 * from the entries' results, and each ending emits unit_ended with the label. conclude gathers the
 * results, writes the summary and returns the worst.
 */
#include "app/cli/unit_runs.h"

#include "app/cli/update_session.h"
#include "worker/unit_search.h"
#include "worker/usb_cause_line.h"

UnitRuns::UnitRuns(CommandOutput &output, int wait_ms)
    : output(output), wait_ms(wait_ms)
{
}

UnitRuns::~UnitRuns() = default;

void UnitRuns::start(const QString &path, const UnitLabel &label)
{
    // The unit's output is made first; its session writes to it.
    Unit unit{label, output.for_unit(label), nullptr, std::nullopt};
    const DeviceChoice choice{DeviceChoice::Kind::Path, path, QString()};
    unit.session = std::make_unique<UpdateSession>(*unit.output, true, wait_ms, choice);
    unit.session->leave_stuck_thread_running();
    // Alone, a plain update would refuse to choose among the units.
    unit.session->resume_with(label.shows_serial ? QStringLiteral("velandrix-cli update --serial ") + label.serial
                                                 : QStringLiteral("velandrix-cli update --all"));
    connect(unit.session.get(), &CommandSession::finished, this, &UnitRuns::on_finished);
    // The unit is in the list before begin, so on_finished can find it even if begin already ends
    // the session.
    units.push_back(std::move(unit));
    units.back().session->begin();
}

void UnitRuns::inaccessible(const QString &path)
{
    left_alone(path, device_inaccessible_line());
}

void UnitRuns::held(const QString &path)
{
    left_alone(path, device_held_line());
}

void UnitRuns::on_usb_only(const UsbCause &cause)
{
    left_alone(cause.location, usb_cause_line(cause), cause);
}

void UnitRuns::left_alone(const QString &label_text, const QString &line, const std::optional<UsbCause> &cause)
{
    const UnitLabel label = UnitLabel::of(label_text, nullptr);
    // A unit left alone has no session; it is recorded as NoDevice at once, so it counts in the
    // summary but never in running().
    units.push_back({label, output.for_unit(label), nullptr, std::nullopt});
    Unit &unit = units.back();
    unit.output->note(line);
    unit.output->no_device(cause);
    ended_as(unit, CommandResult::NoDevice);
}

int UnitRuns::running() const
{
    // Units without a result are the ones still running.
    return static_cast<int>(units.size()) - ended();
}

int UnitRuns::ended() const
{
    int count = 0;
    for (const Unit &unit : units)
        count += unit.result ? 1 : 0;
    return count;
}

bool UnitRuns::any_away() const
{
    for (const Unit &unit : units) {
        // Only running units are asked, since ended ones may have no session.
        if (!unit.result && unit.session->unit_away())
            return true;
    }
    return false;
}

QStringList UnitRuns::running_serials() const
{
    QStringList serials;
    for (const Unit &unit : units) {
        if (!unit.result && unit.label.shows_serial)
            serials << unit.label.serial;
    }
    return serials;
}

std::vector<QString> UnitRuns::ended_paths() const
{
    std::vector<QString> paths;
    for (const Unit &unit : units) {
        // Units left alone have no session, and so no path to give.
        if (unit.result && unit.session)
            paths.push_back(unit.session->unit_path());
    }
    return paths;
}

void UnitRuns::interrupt()
{
    // One deadline for all units: every thread is asked to stop first, then each is waited for
    // until that same deadline, so the waits do not add up unit by unit.
    const QDeadlineTimer patience(CommandSession::STOP_PATIENCE_MS);
    for (Unit &unit : units) {
        if (!unit.result)
            unit.session->ask_device_thread_to_stop();
    }
    for (Unit &unit : units) {
        if (!unit.result) {
            unit.session->stop_by(patience);
            unit.session->interrupt();
        }
    }
}

void UnitRuns::on_finished()
{
    // Each finished signal checks every unit, so any session that has finished but has no result
    // yet is recorded.
    for (Unit &unit : units) {
        if (!unit.result && unit.session->has_finished())
            ended_as(unit, unit.session->outcome());
    }
}

void UnitRuns::ended_as(Unit &unit, CommandResult result)
{
    unit.result = result;
    emit unit_ended(unit.label.unit, result);
}

CommandResult UnitRuns::conclude()
{
    QVector<CommandResult> results;
    for (const Unit &unit : units) {
        if (unit.result)
            results << *unit.result;
    }
    // No results at all give Interrupted; otherwise worse folds them, starting from the first.
    CommandResult worst = results.isEmpty() ? CommandResult::Interrupted : results.front();
    for (CommandResult result : results)
        worst = worse(worst, result);
    output.summary(results, worst);
    // The units were asked to stop side by side; each is waited for as one unit is.
    for (Unit &unit : units) {
        // If a device thread does not stop within STOP_PATIENCE_MS, the program leaves at once
        // with the worst result's exit code.
        if (unit.session && !unit.session->device_thread_stopped(CommandSession::STOP_PATIENCE_MS))
            CommandSession::leave_now(exit_code(worst));
    }
    return worst;
}
