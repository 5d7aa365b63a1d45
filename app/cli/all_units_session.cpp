#include "app/cli/all_units_session.h"

#include "app/cli/update_session.h"
#include "worker/device_search.h"
#include "worker/unit_claims.h"

#include <cstdio>
#include <cstdlib>

namespace {

// As for one unit: Ctrl-C promises an exit within 500 ms, and the units stop
// side by side.
constexpr int STOP_PATIENCE_MS = 100;

} // namespace

AllUnitsSession::AllUnitsSession(CommandOutput &output, bool confirmed_in_advance, int wait_ms)
    : CommandSession(output, wait_ms),
      prompt(output),
      confirmed_in_advance(confirmed_in_advance),
      wait_ms(wait_ms),
      claims(std::make_shared<UnitClaims>())
{
    connect(&listing, &QThread::finished, this, &AllUnitsSession::on_listing_finished);
    connect(&prompt, &ConfirmationPrompt::answered, this, &AllUnitsSession::on_answer);
}

AllUnitsSession::~AllUnitsSession() = default;

void AllUnitsSession::start()
{
    keep_waiting();
    listing.start();
}

void AllUnitsSession::on_listing_finished()
{
    listing.wait();
    if (over() || listing.entries().empty())
        return;
    stop_waiting();
    for (const DeviceListing::Entry &entry : listing.entries()) {
        const bool has_serial = entry.identity && entry.identity->has_serial();
        const QString serial = entry.identity ? entry.identity->serial_text() : QString();
        units.push_back({output.for_unit(has_serial ? serial : entry.path, serial), nullptr});
    }
    if (confirmed_in_advance) {
        start_units();
        return;
    }
    for (const DeviceListing::Entry &entry : listing.entries())
        output.listed(entry.path, entry.identity ? &*entry.identity : nullptr);
    prompt.ask();
}

void AllUnitsSession::on_answer(bool yes)
{
    if (over())
        return;
    if (!yes) {
        finish(CommandResult::Interrupted, QString::fromUtf8("mise à jour refusée"));
        return;
    }
    start_units();
}

void AllUnitsSession::start_units()
{
    units_started = true;
    const std::vector<DeviceListing::Entry> &entries = listing.entries();
    for (size_t i = 0; i < units.size(); ++i) {
        Unit &unit = units[i];
        if (!entries[i].identity) {
            unit.output->note(device_inaccessible_line());
            unit.output->result(CommandResult::NoDevice);
            unit.ended = true;
            results << CommandResult::NoDevice;
            continue;
        }
        const DeviceChoice choice{DeviceChoice::Kind::Path, entries[i].path, QString()};
        unit.session = std::make_unique<UpdateSession>(*unit.output, true, wait_ms, choice);
        unit.session->share_claims(claims);
        unit.session->leave_stuck_thread_running();
        connect(unit.session.get(), &CommandSession::finished, this, &AllUnitsSession::on_unit_finished);
    }
    for (Unit &unit : units) {
        if (unit.session)
            unit.session->begin();
    }
    on_unit_finished();
}

void AllUnitsSession::interrupt()
{
    if (!units_started) {
        CommandSession::interrupt();
        return;
    }
    for (Unit &unit : units) {
        if (!unit.ended)
            unit.session->ask_device_thread_to_stop();
    }
    for (Unit &unit : units) {
        if (!unit.ended)
            unit.session->interrupt();
    }
}

void AllUnitsSession::on_unit_finished()
{
    for (Unit &unit : units) {
        if (!unit.ended && unit.session && unit.session->has_finished()) {
            unit.ended = true;
            results << unit.session->outcome();
        }
    }
    if (results.size() == static_cast<int>(units.size()))
        conclude();
}

void AllUnitsSession::conclude()
{
    CommandResult worst = results.front();
    for (CommandResult result : results)
        worst = worse(worst, result);
    output.summary(results, worst);
    bool all_stopped = true;
    for (Unit &unit : units) {
        if (unit.session && !unit.session->device_thread_stopped(STOP_PATIENCE_MS))
            all_stopped = false;
    }
    if (!all_stopped) {
        // As for one unit: the process does not wait for a transfer that the
        // system is slow to complete.
        std::fflush(nullptr);
        std::_Exit(exit_code(worst));
    }
    emit finished(exit_code(worst));
}
