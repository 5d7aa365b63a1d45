#pragma once

// Catches Qt debug messages and standard output while a test drives the link.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdio>

struct DebugLine {
    QtMsgType type;
    QString text;
    QString function;
    QString category;
};

// Installs a message handler for its lifetime; not nestable.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    QList<DebugLine> lines() const;
    QStringList texts() const;

private:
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
