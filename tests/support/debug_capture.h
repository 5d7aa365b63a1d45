#pragma once

// Catches Qt's messages, from any thread, and what the process writes to
// standard output or error, while a test drives the program.

#include "platform/clock.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <mutex>

struct DebugLine {
    QtMsgType type;
    QString text;
    QString function;
    QString category;
    platform::Micros at;   // the platform clock when it was written
};

// Installs a message handler for its lifetime; not nestable. Messages other
// than debug lines still reach the test log as well.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    QList<DebugLine> lines() const;
    QStringList texts() const;
    int count(const QString &text) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    // A standard mutex, which ThreadSanitizer sees (Qt 5's QMutex it does not).
    mutable std::mutex mutex;
    QList<DebugLine> captured;
    QtMessageHandler previous;
};

// Sends what the process writes to `stream` (stdout, stderr) into a file for its lifetime.
class StreamCapture {
public:
    explicit StreamCapture(std::FILE *stream);
    ~StreamCapture();
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    QByteArray text();

private:
    std::FILE *stream;
    std::FILE *file;
    int saved_descriptor;
};

// A path the way Qt's debug stream quotes a string.
QString debug_quoted(const QString &text);
