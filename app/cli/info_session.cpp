/*
 * Runs info on a UnitQuery thread. The constructor hands the query the choice and wires its queued
 * signals. start shows a waiting note on a terminal, then starts the wait and the thread. The run
 * ends in one of three ways: a refused choice ends it as Unchosen, the wait running out ends it as
 * NoDevice with the most specific note, and the thread's end ends it as Identified or
 * NotSupported. Every handler asks over() first, so signals that arrive after the end, or after
 * Ctrl-C, are dropped.
 */
#include "app/cli/info_session.h"

#include "app/cli/refusal_text.h"
#include "app/cli/terminal.h"
#include "worker/usb_cause_line.h"

#include <cstdio>

InfoSession::InfoSession(CommandOutput &output, int wait_ms, const DeviceChoice &choice)
    : CommandSession(output, wait_ms), choice(choice)
{
    query.choose(choice);
    connect(&query, &UnitQuery::signal_choice_refused, this, [this](const ChoiceRefusal &refusal) {
        if (!over())
            finish(CommandResult::Unchosen, refusal_text(refusal));
    });
    connect(&query, &UnitQuery::signal_log, this, &InfoSession::on_log);
    connect(&query, &UnitQuery::signal_usb_cause, this, [this](const UsbCause &cause) {
        if (over())
            return;
        this->output.log(usb_cause_line(cause));
        // Remembered so that no_device_note does not repeat this same cause as the closing line.
        last_told = cause;
    });
    connect(&query, &QThread::finished, this, &InfoSession::on_query_finished);
}

void InfoSession::start()
{
    // A user at a terminal would otherwise see nothing until the wait ends.
    if (is_terminal(stderr))
        output.note(QString::fromUtf8("attente %1, %2 au plus").arg(awaited(), wait_text()));
    keep_waiting();
    query.start();
}

QString InfoSession::awaited() const
{
    switch (choice.kind) {
    case DeviceChoice::Kind::Serial:
        return QString::fromUtf8("du Velandrix Kest I de numéro de série %1").arg(choice.serial);
    case DeviceChoice::Kind::Path:
        return QString::fromUtf8("du Velandrix Kest I de chemin %1").arg(choice.path);
    case DeviceChoice::Kind::First:
    case DeviceChoice::Kind::Only:
        break;
    }
    return QString::fromUtf8("d'un Velandrix Kest I");
}

void InfoSession::on_log(const QString &line)
{
    if (over())
        return;
    output.log(line);
    // After this line, the inaccessible unit is the closing explanation, and a cause remembered
    // earlier is no longer the last line told.
    inaccessible_told = true;
    last_told.reset();
}

void InfoSession::wait_ran_out()
{
    // A refusal that lasted, or a line the thread still has queued, comes out before the NoDevice
    // note and result.
    tell_lasting_refusal(query.wait_ends(), [this](const QString &line) { on_log(line); });
    CommandSession::wait_ran_out();
}

QString InfoSession::no_device_note() const
{
    // What USB shows of a unit that cannot be used ends the run, unless it
    // is the last line already.
    const std::optional<UsbCause> cause = query.usb_cause();
    // A cause other than NotOnUsb means USB shows a unit that cannot be used. If that cause was
    // the last line logged, the note is left empty rather than said twice.
    if (cause && cause->kind != UsbCause::Kind::NotOnUsb)
        return cause == last_told ? QString() : usb_cause_line(*cause);
    // The line that says why no Kest I could be opened is the last word.
    if (inaccessible_told)
        return QString();
    if (choice.kind != DeviceChoice::Kind::Serial)
        return CommandSession::no_device_note();
    const QString none = QString::fromUtf8("aucun Velandrix Kest I de numéro de série %1 trouvé en %2")
                             .arg(choice.serial, wait_text());
    const int others = query.other_units_seen();
    if (others == 0)
        return none;
    return none + (others == 1 ? QString::fromUtf8(" ; 1 autre Velandrix Kest I est branché")
                               : QString::fromUtf8(" ; %1 autres Velandrix Kest I sont branchés").arg(others)) +
           QString::fromUtf8(" (numéros de série : velandrix-cli list)");
}

void InfoSession::on_query_finished()
{
    // The finished thread is joined before its result is read. With no identity, the thread
    // stopped before any answer, and the run ends through the wait or the interrupt instead.
    query.wait();
    if (over() || !query.identity())
        return;
    const DeviceIdentity &identity = *query.identity();
    if (!identity.is_kest()) {
        finish(CommandResult::NotSupported,
               QString::asprintf("l'appareil trouvé n'est pas un Velandrix Kest I (type 0x%04X)", identity.device_type));
        return;
    }
    output.log(identity.detection_line());
    output.device(identity);
    // A unit with no firmware still ends as Identified; the note only points to update to finish
    // the interrupted install.
    if (identity.without_firmware())
        output.note(QString::fromUtf8("aucun firmware sur ce Velandrix : une mise à jour précédente ne s'est pas "
                                      "terminée ; « velandrix-cli update » la termine"));
    finish(CommandResult::Identified);
}
