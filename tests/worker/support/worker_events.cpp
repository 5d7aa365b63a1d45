/*
 * Records each worker signal, as the receiving thread gets it, as a prefixed string in one ordered
 * list, and keeps the outcomes in a list of their own. The readers filter that list by prefix and
 * strip the prefix, or cut it from the first matching event on.
 */
#include "tests/worker/support/worker_events.h"

namespace {

const QString LOG_PREFIX = QStringLiteral("log: ");
const QString PROGRESS_PREFIX = QStringLiteral("progress: ");

} // namespace

WorkerEvents::WorkerEvents(QCommUsb &worker)
{
    // Registering these types lets queued connections, which cross from the worker's thread, carry
    // their values.
    qRegisterMetaType<T_UI_REFRESH>("T_UI_REFRESH");
    qRegisterMetaType<T_UPDATE_OUTCOME>("T_UPDATE_OUTCOME");
    connect(&worker, &QCommUsb::signal_log, this, [this](const QString &line) { events << log(line); });
    connect(&worker, &QCommUsb::signal_status_change, this, [this](T_UI_REFRESH value) { events << status(value); });
    connect(&worker, &QCommUsb::signal_progress_change, this,
            [this](int value) { events << PROGRESS_PREFIX + QString::number(value); });
    connect(&worker, &QCommUsb::signal_outcome, this, [this](T_UPDATE_OUTCOME value) { outcome_values << value; });
}

QStringList WorkerEvents::logs() const
{
    QStringList lines;
    for (const QString &event : events) {
        if (event.startsWith(LOG_PREFIX))
            lines << event.mid(LOG_PREFIX.size());
    }
    return lines;
}

QList<int> WorkerEvents::progress() const
{
    QList<int> values;
    for (const QString &event : events) {
        if (event.startsWith(PROGRESS_PREFIX))
            values << event.mid(PROGRESS_PREFIX.size()).toInt();
    }
    return values;
}

QStringList WorkerEvents::from(const QString &event) const
{
    const int first = events.indexOf(event);
    // indexOf gives -1 when no event matches, so the result is empty.
    return first < 0 ? QStringList() : events.mid(first);
}
