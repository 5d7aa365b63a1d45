/*
 * Runs update --station. After a confirmation, or at once when confirmed in advance, it watches
 * for arriving units and starts an update for each through UnitRuns. Notes about arrivals it
 * cannot update are printed until closing is set. closing stops new units once the count is
 * reached or Ctrl-C comes, and the session concludes when closing is set and no unit is still
 * running.
 */
#include "app/cli/station_session.h"

#include "worker/unit_search.h"
#include "worker/usb_cause_line.h"

StationSession::StationSession(CommandOutput &output, bool confirmed_in_advance, int wait_ms, int count)
    : CommandSession(output, wait_ms),
      prompt(output),
      confirmed_in_advance(confirmed_in_advance),
      count(count),
      units(output, wait_ms)
{
    connect(&watch, &ArrivalWatch::arrived, this, &StationSession::on_arrived);
    // After closing, arrivals are no longer reported.
    connect(&watch, &ArrivalWatch::refused, this, [this](const QString &path) {
        if (!closing)
            this->output.note(path + QStringLiteral(": ") + device_inaccessible_line());
    });
    connect(&watch, &ArrivalWatch::held, this, [this](const QString &path) {
        if (!closing)
            this->output.note(path + QStringLiteral(": ") + device_held_line());
    });
    connect(&watch, &ArrivalWatch::usb_only, this, [this](const UsbCause &cause) {
        if (!closing)
            this->output.note(cause.location + QStringLiteral(": ") + usb_cause_line(cause));
    });
    connect(&units, &UnitRuns::unit_ended, this, &StationSession::on_unit_ended);
    connect(&prompt, &ConfirmationPrompt::answered, this, &StationSession::on_answer);
}

void StationSession::start()
{
    if (confirmed_in_advance)
        begin_watching();
    else
        prompt.ask();
}

void StationSession::on_answer(bool yes)
{
    // Watching begins only when answered_yes accepts the answer; otherwise it never starts.
    if (answered_yes(yes))
        begin_watching();
}

void StationSession::begin_watching()
{
    watching = true;
    // A count of 0 means no limit, so the note shows no number.
    output.note(count > 0 ? QString::fromUtf8("branchez les Velandrix Kest I à mettre à jour (%1) ; Ctrl-C pour "
                                              "terminer")
                                .arg(count)
                          : QString::fromUtf8("branchez les Velandrix Kest I à mettre à jour ; Ctrl-C pour terminer"));
    watch.start();
}

void StationSession::on_arrived(const QString &path, const QString &serial, bool shows_serial)
{
    if (closing || over())
        return;
    // A unit that restarts comes back as a new interface: its worker takes it.
    if (units.any_away() || (shows_serial && units.running_serials().contains(serial)))
        return;
    units.start(path, UnitLabel::of(path, serial, shows_serial));
    // With a count of 3, the third start sets closing, and later arrivals are ignored.
    if (count > 0 && ++started >= count)
        closing = true;
}

void StationSession::on_unit_ended(const QString &label, CommandResult result)
{
    // After each ending, the watch is given the paths of every ended unit.
    watch.pass_over(units.ended_paths());
    // Exit code 0 means the unit may be unplugged, and a Failed unit must be plugged in again to
    // resume; other results get no note.
    if (exit_code(result) == 0)
        output.note(label + QString::fromUtf8(": vous pouvez débrancher ce Velandrix"));
    else if (result == CommandResult::Failed)
        output.note(label + QString::fromUtf8(": débranchez-le et rebranchez-le pour reprendre sa mise à jour"));
    if (closing && units.running() == 0)
        conclude();
}

void StationSession::interrupt()
{
    // While the prompt is still waiting, Ctrl-C ends the session the way it ends a plain command.
    if (!watching) {
        CommandSession::interrupt();
        return;
    }
    closing = true;
    watch.ask_to_stop();
    // With no unit running it concludes now; otherwise the running units are interrupted, and the
    // last unit_ended concludes.
    if (units.running() == 0)
        conclude();
    else
        units.interrupt();
}

void StationSession::conclude()
{
    // Both interrupt and the last unit_ended can lead here; the flag means the summary is written
    // once.
    if (concluded)
        return;
    concluded = true;
    watch.stop();
    finish_as(units.conclude());
}
