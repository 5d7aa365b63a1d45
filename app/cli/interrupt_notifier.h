#pragma once

#include <QObject>

// Turns Ctrl-C (SIGINT), SIGTERM, and on Windows the console's Ctrl-C and
// Ctrl-Break, into a signal delivered by the event loop. One per process.
class InterruptNotifier : public QObject
{
    Q_OBJECT

public:
    explicit InterruptNotifier(QObject *parent = nullptr);
    ~InterruptNotifier() override;

    // Set by the signal itself. The event loop delivers every signal the
    // worker queued before it looks at the notifier again; whoever handles
    // them asks here, so that Ctrl-C need not wait its turn.
    static bool requested();

signals:
    void interrupted();
};
