#include "app/cli/info_session.h"

#include "app/cli/refusal_text.h"

InfoSession::InfoSession(CommandOutput &output, int wait_ms, const DeviceChoice &choice)
    : CommandSession(output, wait_ms)
{
    query.choose(choice);
    connect(&query, &UnitQuery::signal_choice_refused, this, [this](const ChoiceRefusal &refusal) {
        if (!over())
            finish(CommandResult::Unchosen, refusal_text(refusal));
    });
    // Queued from the query's thread, as the worker's lines are.
    connect(&query, &UnitQuery::signal_log, this, [this](const QString &line) {
        if (!over())
            this->output.log(line);
    });
    connect(&query, &QThread::finished, this, &InfoSession::on_query_finished);
}

void InfoSession::start()
{
    keep_waiting();
    query.start();
}

void InfoSession::on_query_finished()
{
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
    finish(CommandResult::Identified);
}
