#pragma once

#include "worker/qcommusb.h"

#include <QList>
#include <QObject>
#include <QStringList>

// The worker's signals as the receiving (test) thread gets them, in order:
// "log: <line>", "status: <value>", "progress: <value>"; the outcomes, which
// the window does not hear, apart.
class WorkerEvents : public QObject
{
    Q_OBJECT

public:
    explicit WorkerEvents(QCommUsb &worker);

    QStringList all() const { return events; }
    QStringList logs() const;
    QList<int> progress() const;
    QList<int> outcomes() const { return outcome_values; }
    int count(const QString &event) const { return events.count(event); }
    // The events from the first one equal to `event` on (empty when none is).
    QStringList from(const QString &event) const;

    static QString log(const QString &line) { return QStringLiteral("log: ") + line; }
    static QString status(T_UI_REFRESH value) { return QStringLiteral("status: %1").arg(int(value)); }

private:
    QStringList events;
    QList<int> outcome_values;
};
