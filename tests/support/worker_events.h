#pragma once

// Every signal a worker emits, recorded on the worker's thread as it happens
// and in emission order, so that a test can wait for one and look at the
// order of all of them.

#include "worker/qcommusb.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

struct WorkerEvent {
    enum class Kind { Log, Progress, Status, Outcome };
    Kind kind;
    QString text;    // Log
    int value = 0;   // Progress, Status, Outcome
};

class WorkerEvents : public QObject {
public:
    explicit WorkerEvents(QCommUsb &worker);

    // As text, outcomes left out (the window does not hear them):
    // "log: <line>", "status: <value>", "progress: <value>".
    QStringList all() const;
    static QString log(const QString &line) { return QStringLiteral("log: ") + line; }
    static QString status(T_UI_REFRESH value) { return QStringLiteral("status: %1").arg(int(value)); }
    int count(const QString &event) const { return all().count(event); }
    // The events from the first one equal to `event` on (empty when none is).
    QStringList from(const QString &event) const;
    QStringList logs() const { return logs(0, size()); }
    QList<int> progress() const { return progress(0, size()).toList(); }
    QList<int> outcomes() const;

    // By index, counted from the first event recorded.
    size_t size() const;
    std::vector<WorkerEvent> since(size_t from) const;
    // Real time. The index of the first event at or after `from` that
    // matches, or -1 once timeout_ms have passed without one.
    int wait_for(size_t from, const std::function<bool(const WorkerEvent &)> &match, int timeout_ms) const;
    int wait_for_status(size_t from, T_UI_REFRESH status, int timeout_ms) const;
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
    std::vector<WorkerEvent> of_kind(WorkerEvent::Kind kind, size_t from, size_t to) const;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<WorkerEvent> events;
    size_t forgotten = 0;   // events dropped before events[0]
};
