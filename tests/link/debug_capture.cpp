/*
 * Catches Qt messages into one shared list guarded by a mutex, and points a C stream's file
 * descriptor at a temporary file so a test can read back what was printed. The message handler is
 * a plain function with no context, so the list is file-scope and each DebugCapture clears it on
 * creation.
 */
#include "debug_capture.h"

#include <QMutex>
#include <QStringList>

#include <unistd.h>

namespace {

QMutex captured_mutex;
// Shared by every DebugCapture because qInstallMessageHandler takes only a function; the mutex
// covers messages logged from other threads.
QList<DebugLine> captured;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QMutexLocker lock(&captured_mutex);
    captured.append({type, text, QString::fromUtf8(context.function), QString::fromUtf8(context.category)});
}

} // namespace

DebugCapture::DebugCapture()
{
    QMutexLocker lock(&captured_mutex);
    // Cleared before the handler goes in, so a capture holds only lines logged during its own
    // lifetime.
    captured.clear();
    previous = qInstallMessageHandler(capture);
}

DebugCapture::~DebugCapture()
{
    qInstallMessageHandler(previous);
}

QList<DebugLine> DebugCapture::lines() const
{
    QMutexLocker lock(&captured_mutex);
    return captured;
}

QStringList DebugCapture::texts() const
{
    QStringList texts;
    for (const DebugLine &line : lines())
        texts << line.text;
    return texts;
}

StreamCapture::StreamCapture(std::FILE *stream) : stream(stream), file(std::tmpfile())
{
    // Flushed before the descriptor swap so earlier buffered output still reaches the real
    // destination.
    std::fflush(stream);
    saved_descriptor = dup(fileno(stream));
    dup2(fileno(file), fileno(stream));
}

StreamCapture::~StreamCapture()
{
    // Flushing first puts the last buffered output in the file rather than in the restored stream.
    std::fflush(stream);
    dup2(saved_descriptor, fileno(stream));
    close(saved_descriptor);
    std::fclose(file);
}

QByteArray StreamCapture::text()
{
    // Rewinds and reads the whole file, so every call returns all output since the capture began.
    std::fflush(stream);
    QByteArray contents;
    std::rewind(file);
    char chunk[256];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        contents.append(chunk, int(got));
    return contents;
}

QString debug_quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes are doubled first, so the backslashes added before quotes are not doubled again.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
