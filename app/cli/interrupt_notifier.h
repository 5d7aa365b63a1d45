#pragma once

#include <QObject>

class QSocketNotifier;

// Turns Ctrl-C (SIGINT), SIGTERM, and on Windows the console's Ctrl-C and
// Ctrl-Break, into a signal delivered by the event loop. One per process.
class InterruptNotifier : public QObject
{
    Q_OBJECT

public:
    explicit InterruptNotifier(QObject *parent = nullptr);
    ~InterruptNotifier() override;

signals:
    void interrupted();

private:
#ifndef _WIN32
    void take_wake_bytes();

    QSocketNotifier *notifier = nullptr;
#endif
};
