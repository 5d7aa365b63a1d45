#include "worker_session.h"

#include "expected_update.h"

#include <QElapsedTimer>

namespace e2e {

WorkerSession::WorkerSession(std::shared_ptr<platform::HidBackend> device) : running(std::move(device))
{
    running.start();
}

int WorkerSession::wait_for_offer(size_t from)
{
    const int invitation = running.events.wait_for(
        from,
        [](const WorkerEvent &e) {
            return e.kind == WorkerEvent::Kind::Log && e.text.startsWith(QStringLiteral("Cliquez sur UPDATE"));
        },
        kPatienceMs);
    return invitation < 0 ? -1 : invitation + 1;
}

UpdateRun WorkerSession::run_update(size_t from)
{
    if (wait_for_offer(from) < 0)
        return {};
    return confirm_update();
}

UpdateRun WorkerSession::confirm_update()
{
    // The worker clears the request just after it reports a run's end; a
    // confirmation given before that is absorbed by the run that ended.
    QElapsedTimer waiting;
    waiting.start();
    while (running.worker.update_request != 0 && waiting.elapsed() < kPatienceMs)
        QThread::usleep(100);
    UpdateRun run;
    run.offered = true;
    run.first = running.events.size();
    running.worker.update_request = 1;
    const int end = running.events.wait_for(run.first, is_run_end, kPatienceMs);
    if (end < 0)
        return run;
    // A unit without firmware is told so right after the invitation, before
    // the worker can see the request: the line belongs to the offer, however
    // the confirmation fell beside it.
    const std::vector<WorkerEvent> since = running.events.since(run.first);
    if (!since.empty() && since.front().kind == WorkerEvent::Kind::Log &&
        since.front().text == QString::fromUtf8("Aucun firmware sur ce Velandrix : une mise à jour précédente ne s'est "
                                                "pas terminée, celle-ci la termine"))
        ++run.first;
    run.finished = true;
    run.end = static_cast<size_t>(end);
    run.succeeded = running.events.since(run.end).front().value == kProgressDone;
    return run;
}

} // namespace e2e
