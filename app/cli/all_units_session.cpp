/*
 * Runs update on every unit at once. A bus listing thread finds the units, and after a yes (or
 * --yes) start_units hands each one to UnitRuns: a run when it has an identity, otherwise a record
 * that it is held, inaccessible or on USB only. When the last of them ends, the session finishes
 * with what UnitRuns concludes.
 */
#include "app/cli/all_units_session.h"

AllUnitsSession::AllUnitsSession(CommandOutput &output, bool confirmed_in_advance, int wait_ms)
    : CommandSession(output, wait_ms),
      prompt(output),
      confirmed_in_advance(confirmed_in_advance),
      units(output, wait_ms)
{
    connect(&listing, &QThread::finished, this, &AllUnitsSession::on_listing_finished);
    connect(&prompt, &ConfirmationPrompt::answered, this, &AllUnitsSession::on_answer);
    // Ends only when no run is going and the ended count equals the entries plus the USB-only
    // causes, the number start_units handed over; with 2 entries and 1 cause, the third unit_ended
    // ends it.
    connect(&units, &UnitRuns::unit_ended, this, [this] {
        if (units.running() == 0 &&
            units.ended() == static_cast<int>(listing.entries().size() + listing.on_usb_only().size()))
            finish_as(units.conclude());
    });
}

void AllUnitsSession::start()
{
    keep_waiting();
    listing.start();
}

void AllUnitsSession::on_listing_finished()
{
    listing.wait();
    // An empty listing leaves the wait running: nothing is shown, asked or started.
    if (over() || (listing.entries().empty() && listing.on_usb_only().empty()))
        return;
    stop_waiting();
    if (confirmed_in_advance) {
        start_units();
        return;
    }
    for (const SeenUnit &entry : listing.entries())
        output.listed(entry);
    for (const UsbCause &cause : listing.on_usb_only())
        output.listed_on_usb(cause);
    prompt.ask();
}

void AllUnitsSession::on_answer(bool yes)
{
    if (answered_yes(yes))
        start_units();
}

void AllUnitsSession::start_units()
{
    units_started = true;
    for (const SeenUnit &entry : listing.entries()) {
        if (entry.identity)
            units.start(entry.path, UnitLabel::of(entry.path, &*entry.identity));
        else if (entry.state == SeenUnit::State::HeldByProgram)
            units.held(entry.path);
        else
            units.inaccessible(entry.path);
    }
    for (const UsbCause &cause : listing.on_usb_only())
        units.on_usb_only(cause);
}

void AllUnitsSession::interrupt()
{
    // Once units run, the interrupt goes to them; before that, the base class handles it.
    if (units_started)
        units.interrupt();
    else
        CommandSession::interrupt();
}
