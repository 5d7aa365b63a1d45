#pragma once

// Every signal a worker emits, recorded on its own thread as it happens, so
// a test can wait for one and look at the order of all of them.

#include "worker/qcommusb.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace e2e {

struct WorkerEvent {
    enum class Kind { Log, Progress, Status };
    Kind kind;
    QString text;    // Log
    int value = 0;   // Progress, Status
};

class WorkerEvents : public QObject {
public:
    explicit WorkerEvents(QCommUsb &worker);

    size_t size() const;
    std::vector<WorkerEvent> since(size_t from) const;

    // Real time. The index of the first event at or after `from` that
    // matches, or -1 once timeout_ms have passed without one.
    int wait_for(size_t from, const std::function<bool(const WorkerEvent &)> &match, int timeout_ms) const;
    int wait_for_status(size_t from, T_UI_REFRESH status, int timeout_ms) const;
    // The trigger's closing progress value after an update run: 0 or 0x10000.
    int wait_for_run_end(size_t from, int timeout_ms) const;

    QStringList logs(size_t from, size_t to) const;
    QVector<int> progress(size_t from, size_t to) const;
    // The events from `from` on, one text, for failure messages.
    QString describe(size_t from) const;

    // Drops the events recorded so far, so that a long run keeps its memory;
    // indices go on counting, and asking for dropped events finds none.
    void forget();

private:
    void record(WorkerEvent event);
    // The position in `events` of the event at `index`, counted from 0.
    size_t kept(size_t index) const;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<WorkerEvent> events;
    size_t forgotten = 0;   // events dropped before events[0]
};

} // namespace e2e
