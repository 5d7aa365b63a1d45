/*
 * Records every signal of a QCommUsb as a WorkerEvent, appending under a mutex and waking waiters
 * through a condition variable. Events carry indices counted from the first one recorded. forget
 * drops the stored events while `forgotten` counts them, and kept turns an index into a position
 * in the vector, so indices stay valid after a drop. The text views build on since and of_kind,
 * which copy under the lock. wait_for scans new events and sleeps on the condition variable until
 * one matches or the deadline passes.
 */
#include "tests/support/worker_events.h"

#include <algorithm>
#include <chrono>

WorkerEvents::WorkerEvents(QCommUsb &worker)
{
    // Direct connections: recorded on the worker thread, in emission order.
    connect(&worker, &QCommUsb::signal_log, this,
            [this](const QString &line) { record({WorkerEvent::Kind::Log, line, 0}); }, Qt::DirectConnection);
    connect(&worker, &QCommUsb::signal_progress_change, this,
            [this](int value) { record({WorkerEvent::Kind::Progress, {}, value}); }, Qt::DirectConnection);
    connect(&worker, &QCommUsb::signal_status_change, this,
            [this](T_UI_REFRESH status) { record({WorkerEvent::Kind::Status, {}, status}); },
            Qt::DirectConnection);
    connect(&worker, &QCommUsb::signal_outcome, this,
            [this](T_UPDATE_OUTCOME outcome) { record({WorkerEvent::Kind::Outcome, {}, outcome}); },
            Qt::DirectConnection);
}

void WorkerEvents::record(WorkerEvent event)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(event));
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    arrived.notify_all();
}

QStringList WorkerEvents::all() const
{
    QStringList texts;
    for (const WorkerEvent &e : since(0)) {
        switch (e.kind) {
        case WorkerEvent::Kind::Log:
            texts << log(e.text);
            break;
        case WorkerEvent::Kind::Progress:
            texts << QStringLiteral("progress: %1").arg(e.value);
            break;
        case WorkerEvent::Kind::Status:
            texts << status(T_UI_REFRESH(e.value));
            break;
        case WorkerEvent::Kind::Outcome:
            break;
        }
    }
    return texts;
}

QStringList WorkerEvents::from(const QString &event) const
{
    const QStringList texts = all();
    const int first = texts.indexOf(event);
    return first < 0 ? QStringList() : texts.mid(first);
}

QList<int> WorkerEvents::outcomes() const
{
    QList<int> values;
    for (const WorkerEvent &e : of_kind(WorkerEvent::Kind::Outcome, 0, size()))
        values << e.value;
    return values;
}

size_t WorkerEvents::size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return forgotten + events.size();
}

void WorkerEvents::forget()
{
    std::lock_guard<std::mutex> lock(mutex);
    forgotten += events.size();
    events.clear();
}

size_t WorkerEvents::kept(size_t index) const
{
    // Indices below `forgotten` map to position 0. With 10 forgotten, index 12 is position 2, and
    // index 3 is position 0, so asking from a dropped index yields everything still kept.
    return index < forgotten ? 0 : index - forgotten;
}

std::vector<WorkerEvent> WorkerEvents::since(size_t from) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // An index past the end gives an empty list rather than an iterator beyond the end.
    if (kept(from) >= events.size())
        return {};
    return {events.begin() + static_cast<std::ptrdiff_t>(kept(from)), events.end()};
}

std::vector<WorkerEvent> WorkerEvents::of_kind(WorkerEvent::Kind kind, size_t from, size_t to) const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<WorkerEvent> chosen;
    // Both bounds go through kept, and the end is clamped to what is stored, so a `to` beyond
    // size() stops at the last kept event.
    for (size_t i = kept(from); i < kept(to) && i < events.size(); ++i) {
        if (events[i].kind == kind)
            chosen.push_back(events[i]);
    }
    return chosen;
}

int WorkerEvents::wait_for(size_t from, const std::function<bool(const WorkerEvent &)> &match,
                           int timeout_ms) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lock(mutex);
    // Starting at no less than `forgotten` makes kept(next) equal next minus forgotten, so the
    // index returned counts from the first event recorded.
    size_t next = std::max(from, forgotten);
    for (;;) {
        // next moves past every event checked, so each wake-up looks only at events that arrived
        // since the last scan.
        for (; kept(next) < events.size(); ++next) {
            if (match(events[kept(next)]))
                return static_cast<int>(next);
        }
        // A timeout ends the wait only when no unchecked event is left. If new events came in
        // meanwhile, the loop goes round once more to check them. A wake-up with nothing new
        // simply waits again.
        if (arrived.wait_until(lock, deadline) == std::cv_status::timeout && kept(next) == events.size())
            return -1;
    }
}

int WorkerEvents::wait_for_status(size_t from, T_UI_REFRESH status, int timeout_ms) const
{
    return wait_for(
        from,
        [status](const WorkerEvent &e) { return e.kind == WorkerEvent::Kind::Status && e.value == status; },
        timeout_ms);
}

QStringList WorkerEvents::logs(size_t from, size_t to) const
{
    QStringList lines;
    for (const WorkerEvent &e : of_kind(WorkerEvent::Kind::Log, from, to))
        lines << e.text;
    return lines;
}

QVector<int> WorkerEvents::progress(size_t from, size_t to) const
{
    QVector<int> values;
    for (const WorkerEvent &e : of_kind(WorkerEvent::Kind::Progress, from, to))
        values << e.value;
    return values;
}

QString WorkerEvents::describe(size_t from) const
{
    QStringList items;
    for (const WorkerEvent &e : since(from)) {
        switch (e.kind) {
        case WorkerEvent::Kind::Log:
            items << '"' + e.text + '"';
            break;
        case WorkerEvent::Kind::Progress:
            items << QStringLiteral("progress %1").arg(e.value);
            break;
        case WorkerEvent::Kind::Status:
            items << QStringLiteral("status %1").arg(e.value);
            break;
        case WorkerEvent::Kind::Outcome:
            items << QStringLiteral("outcome %1").arg(e.value);
            break;
        }
    }
    return items.join(", ");
}
