/*
 * Runs the `update` command on one QCommUsb worker, whose signals this constructor wires to
 * handlers here. start() prints the connection instructions, and begin() arms the wait and starts
 * the worker. Every handler returns once over() is true, so signals still queued from the worker's
 * thread cannot change a finished result. The update is requested only when the session is both
 * confirmed and offered, whichever of the two comes last.
 */
#include "app/cli/update_session.h"

#include "app/cli/refusal_text.h"
#include "app/connection_instructions.h"
#include "firmware/firmware_image.h"
#include "worker/usb_cause_line.h"
#include "worker/version_word.h"

UpdateSession::UpdateSession(CommandOutput &output, bool confirmed_in_advance, int wait_ms,
                             const DeviceChoice &choice)
    : CommandSession(output, wait_ms),
      prompt(output),
      confirmed(confirmed_in_advance)
{
    // The choice is given before begin() can start the worker. A refused choice ends the session
    // as Unchosen, with refusal_text as its message.
    worker.choose(choice);
    connect(&worker, &QCommUsb::signal_choice_refused, this, [this](const ChoiceRefusal &refusal) {
        if (!over())
            finish(CommandResult::Unchosen, refusal_text(refusal));
    });
    // Queued from the worker's thread, in the order it emits them.
    connect(&worker, &QCommUsb::signal_log, this, &UpdateSession::on_log);
    connect(&worker, &QCommUsb::signal_progress_change, this, [this](int value) {
        if (!over())
            this->output.progress(value);
    });
    connect(&worker, &QCommUsb::signal_status_change, this, &UpdateSession::on_status);
    connect(&worker, &QCommUsb::signal_outcome, this, &UpdateSession::on_outcome);
    connect(&prompt, &ConfirmationPrompt::answered, this, &UpdateSession::on_answer);
}

void UpdateSession::start()
{
    for (const char *line : CONNECTION_INSTRUCTIONS)
        output.log(QString::fromUtf8(line));
    begin();
}

void UpdateSession::begin()
{
    keep_waiting();
    worker.start();
}

void UpdateSession::wait_ran_out()
{
    // Whatever lasting refusal worker.wait_ends() reports is passed through on_log before the base
    // class ends the run. It therefore reaches the output as a worker line would.
    tell_lasting_refusal(worker.wait_ends(), [this](const QString &line) { on_log(line); });
    CommandSession::wait_ran_out();
}

void UpdateSession::interrupt()
{
    // The base class handles Ctrl-C before any offer, or once the install has reached the restart.
    // Only a unit that was offered and is not yet installed gets the note that resume_command will
    // continue its update.
    if (!offered_once || installed) {
        CommandSession::interrupt();
        return;
    }
    finish(CommandResult::Interrupted,
           QString::fromUtf8("interrompu ; le Velandrix reste en mode de mise à jour et « %1 » la reprendra")
               .arg(resume_command));
}

QString UpdateSession::no_device_note() const
{
    const std::optional<UsbCause> cause = worker.usb_cause();
    // A USB cause other than NotOnUsb explains the absence best. Otherwise, installed tells a
    // device that did not come back from its restart apart from one that never appeared.
    if (cause && cause->kind != UsbCause::Kind::NotOnUsb)
        return usb_cause_line(*cause);
    if (installed)
        return QString::fromUtf8("le Velandrix n'est pas revenu de son redémarrage en %1").arg(wait_text());
    return QString::fromUtf8("aucun Velandrix Kest I prêt pour la mise à jour en %1").arg(wait_text());
}

void UpdateSession::on_log(const QString &line)
{
    if (over())
        return;
    if (!invitation_next) {
        output.log(line);
        return;
    }
    // The line after the offer invites a click on UPDATE, which a terminal
    // does not have: the question follows, or the update starts unasked.
    invitation_next = false;
    const QString starting = QString::fromUtf8("La mise à jour du firmware v%1 commence").arg(version_text(firmware_version));
    output.log_or(line, confirmed ? starting : QString());
    // Asked once; a device offered again gets the answer.
    if (!confirmed && !asking) {
        asking = true;
        prompt.ask();
    }
}

void UpdateSession::on_status(T_UI_REFRESH status)
{
    if (over())
        return;
    // A disconnect clears offered, so a later yes does not request an update from a lost device,
    // and re-arms the wait. offered_once stays set, so Ctrl-C still tells how to resume.
    if (status == UI_REFRESH_DISCONNECTED) {
        output.log(QString::fromUtf8(DISCONNECTED_LINE));
        offered = false;
        keep_waiting();
        return;
    }
    if (status == UI_REFRESH_READY && installed) {
        // Back in update mode after a run that went through: it did not take.
        finish(CommandResult::Failed,
               QString::fromUtf8("le Velandrix est revenu en mode de mise à jour après l'installation"));
    }
}

void UpdateSession::on_outcome(T_UPDATE_OUTCOME outcome)
{
    if (over())
        return;
    switch (outcome) {
    case UPDATE_OUTCOME_OTHER_DEVICE:
        finish(CommandResult::NotSupported, QString::fromUtf8("l'appareil trouvé n'est pas un Velandrix Kest I"));
        break;
    case UPDATE_OUTCOME_BOOTLOADER_NOT_SUPPORTED:
        finish(CommandResult::NotSupported);
        break;
    case UPDATE_OUTCOME_NEWER:
        // Up to date, as the window says: nothing to do, and no failure.
        finish(CommandResult::Newer,
               QString::fromUtf8("son firmware est plus récent que la version v%1 proposée ; rien n'est installé")
                   .arg(version_text(firmware_version)));
        break;
    case UPDATE_OUTCOME_STANDIN_REFUSED:
        finish(CommandResult::NotSupported,
               QString::fromUtf8("ce programme porte le firmware de démonstration ; il ne met à jour que des "
                                 "appareils simulés"));
        break;
    case UPDATE_OUTCOME_UP_TO_DATE:
        // UP_TO_DATE after UPDATED means the device came back from its restart with the new
        // firmware, so the result is Updated. Without an install first, the device was already
        // current.
        finish(installed ? CommandResult::Updated : CommandResult::UpToDate);
        break;
    case UPDATE_OUTCOME_OFFERED:
        offered = true;
        offered_once = true;
        invitation_next = true;
        // An offered device is present, so the no-device wait stops. request_update() sends the
        // request at once only if the user already confirmed, for example with --yes.
        stop_waiting();
        request_update();
        break;
    case UPDATE_OUTCOME_UPDATED:
        // Not an end yet: the run waits for UP_TO_DATE, or for READY, which on_status counts as a
        // failure.
        installed = true;
        break;
    case UPDATE_OUTCOME_FAILED:
        finish(CommandResult::Failed, QString::fromUtf8("la mise à jour a échoué ; le Velandrix reste en mode de "
                                                        "mise à jour et « %1 » la reprendra")
                                          .arg(resume_command));
        break;
    }
}

void UpdateSession::on_answer(bool yes)
{
    asking = false;
    if (!answered_yes(yes))
        return;
    confirmed = true;
    request_update();
}

void UpdateSession::request_update()
{
    // A device lost meanwhile gets it when it is offered again.
    if (confirmed && offered)
        worker.request_update();
}
