#pragma once

#include "platform/clock.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

// Catches the program's debug lines, from any thread, while it lives.
class DebugCapture
{
public:
    struct Line {
        QString text;
        QString function;
        platform::Micros at;   // the platform clock when it was written
    };

    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    std::vector<Line> lines() const;
    QStringList texts() const;
    int count(const QString &text) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    mutable std::mutex mutex;
    std::vector<Line> captured;
    QtMessageHandler previous;
};
