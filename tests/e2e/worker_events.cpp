/*
 * Records the worker's log, progress and status signals in emission order in a mutex-guarded
 * vector, and a condition variable wakes waiting threads on each new event. Indices are absolute
 * counts that include dropped events. kept() turns an index into a position in the vector, so
 * forget() can free memory without shifting the indices a test already holds. wait_for scans new
 * events under the lock and sleeps until the next one arrives or the deadline passes.
 */
#include "worker_events.h"

#include "expected_update.h"

#include <algorithm>
#include <chrono>

namespace e2e {

// Each lambda runs on whichever thread emits the signal, which is why record() locks. Passing
// `this` as context removes the connections when this object is destroyed.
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
}

void WorkerEvents::record(WorkerEvent event)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(event));
    }
    // Notified after the lock is released so that a woken waiter does not block at once on the
    // mutex.
    arrived.notify_all();
}

size_t WorkerEvents::size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // After forget() on 10 events and 3 more recorded, size() is 13.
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
    // Callers must hold `mutex`, because `forgotten` is read here without it. With forgotten = 10,
    // index 12 maps to 2 and index 4 maps to 0, the first kept event.
    return index < forgotten ? 0 : index - forgotten;
}

std::vector<WorkerEvent> WorkerEvents::since(size_t from) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // A `from` at or past the end gives an empty vector. A `from` among dropped events starts at
    // the first kept event.
    if (kept(from) >= events.size())
        return {};
    return {events.begin() + static_cast<std::ptrdiff_t>(kept(from)), events.end()};
}

int WorkerEvents::wait_for(size_t from, const std::function<bool(const WorkerEvent &)> &match,
                           int timeout_ms) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lock(mutex);
    // Starting no lower than `forgotten` keeps every returned index pointing at a kept event.
    size_t next = std::max(from, forgotten);
    for (;;) {
        for (; kept(next) < events.size(); ++next) {
            // `match` runs with the mutex held, so it must not call this object's locking methods;
            // doing so would deadlock on the non-recursive mutex.
            if (match(events[kept(next)]))
                return static_cast<int>(next);
        }
        // wait_until releases the lock while sleeping, and a spurious wake-up just repeats the
        // scan. A time-out ends the wait only if nothing arrived meanwhile, so events recorded at
        // the deadline are still scanned once.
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

int WorkerEvents::wait_for_run_end(size_t from, int timeout_ms) const
{
    return wait_for(
        from,
        [](const WorkerEvent &e) {
            return e.kind == WorkerEvent::Kind::Progress && (e.value == kProgressFailed || e.value == kProgressDone);
        },
        timeout_ms);
}

QStringList WorkerEvents::logs(size_t from, size_t to) const
{
    std::lock_guard<std::mutex> lock(mutex);
    QStringList lines;
    // The range is half-open, [from, to). A `to` among dropped events maps to 0 and yields
    // nothing.
    for (size_t i = kept(from); i < kept(to) && i < events.size(); ++i) {
        if (events[i].kind == WorkerEvent::Kind::Log)
            lines << events[i].text;
    }
    return lines;
}

QVector<int> WorkerEvents::progress(size_t from, size_t to) const
{
    std::lock_guard<std::mutex> lock(mutex);
    QVector<int> values;
    for (size_t i = kept(from); i < kept(to) && i < events.size(); ++i) {
        if (events[i].kind == WorkerEvent::Kind::Progress)
            values << events[i].value;
    }
    return values;
}

QString WorkerEvents::describe(size_t from) const
{
    QStringList items;
    // since() takes the lock itself, so describe() holds none and works on the copy since()
    // returns.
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
        }
    }
    return items.join(", ");
}

} // namespace e2e
