#include "app/cli/unit_runs.h"

#include "app/cli/update_session.h"
#include "worker/device_search.h"
#include "worker/unit_claims.h"

UnitRuns::UnitRuns(CommandOutput &output, int wait_ms)
    : output(output),
      wait_ms(wait_ms),
      claims(std::make_shared<UnitClaims>())
{
}

UnitRuns::~UnitRuns() = default;

void UnitRuns::start(const QString &path, const QString &serial)
{
    const QString label = serial.isEmpty() ? path : serial;
    Unit unit{output.for_unit(label, serial), nullptr, label, serial};
    const DeviceChoice choice{DeviceChoice::Kind::Path, path, QString()};
    unit.session = std::make_unique<UpdateSession>(*unit.output, true, wait_ms, choice);
    unit.session->share_claims(claims);
    unit.session->leave_stuck_thread_running();
    // Alone, a plain update would refuse to choose among the units.
    unit.session->resume_with(serial.isEmpty() ? QStringLiteral("velandrix-cli update --all")
                                               : QStringLiteral("velandrix-cli update --serial ") + serial);
    connect(unit.session.get(), &CommandSession::finished, this, &UnitRuns::on_finished);
    units.push_back(std::move(unit));
    units.back().session->begin();
}

void UnitRuns::inaccessible(const QString &path)
{
    const std::unique_ptr<CommandOutput> unit_output = output.for_unit(path, QString());
    unit_output->note(device_inaccessible_line());
    unit_output->result(CommandResult::NoDevice);
    ended << CommandResult::NoDevice;
    emit unit_ended(path, CommandResult::NoDevice);
}

int UnitRuns::running() const
{
    int count = 0;
    for (const Unit &unit : units)
        count += unit.ended ? 0 : 1;
    return count;
}

bool UnitRuns::any_away() const
{
    for (const Unit &unit : units) {
        if (!unit.ended && unit.session->unit_away())
            return true;
    }
    return false;
}

QStringList UnitRuns::running_serials() const
{
    QStringList serials;
    for (const Unit &unit : units) {
        if (!unit.ended && !unit.serial.isEmpty())
            serials << unit.serial;
    }
    return serials;
}

std::vector<QString> UnitRuns::ended_paths() const
{
    std::vector<QString> paths;
    for (const Unit &unit : units) {
        if (unit.ended)
            paths.push_back(unit.session->unit_path());
    }
    return paths;
}

void UnitRuns::interrupt()
{
    for (Unit &unit : units) {
        if (!unit.ended)
            unit.session->ask_device_thread_to_stop();
    }
    for (Unit &unit : units) {
        if (!unit.ended)
            unit.session->interrupt();
    }
}

void UnitRuns::on_finished()
{
    for (Unit &unit : units) {
        if (!unit.ended && unit.session->has_finished()) {
            unit.ended = true;
            ended << unit.session->outcome();
            emit unit_ended(unit.label, unit.session->outcome());
        }
    }
}

int UnitRuns::conclude()
{
    CommandResult worst = ended.isEmpty() ? CommandResult::Interrupted : ended.front();
    for (CommandResult result : ended)
        worst = worse(worst, result);
    output.summary(ended, worst);
    // The units were asked to stop side by side; each is waited for as one unit is.
    for (Unit &unit : units) {
        if (!unit.session->device_thread_stopped(CommandSession::STOP_PATIENCE_MS))
            CommandSession::leave_now(exit_code(worst));
    }
    return exit_code(worst);
}
