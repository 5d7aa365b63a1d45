/*
 * Records Qt messages while a DebugCapture lives, and sends a C stream into a temporary file while
 * a StreamCapture lives. The static handler reaches the one current capture through an atomic
 * pointer, and readers copy the list under the mutex.
 */
#include "tests/support/debug_capture.h"

#include <atomic>

#include <unistd.h>

namespace {

std::atomic<DebugCapture *> active{nullptr};

} // namespace

DebugCapture::DebugCapture()
{
    active = this;
    // The pointer is set before the handler goes in, so a message that arrives at once already
    // finds its capture.
    previous = qInstallMessageHandler(&DebugCapture::handler);
}

DebugCapture::~DebugCapture()
{
    qInstallMessageHandler(previous);
    active = nullptr;
}

void DebugCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    DebugCapture *capture = active;
    if (!capture)
        return;
    // Messages other than debug lines also go on to the handler that was in place before, so
    // warnings still show in the test log; debug lines are only recorded.
    if (type != QtDebugMsg && capture->previous)
        capture->previous(type, context, text);
    std::lock_guard<std::mutex> lock(capture->mutex);
    capture->captured.append({type, text, QString::fromUtf8(context.function),
                              QString::fromUtf8(context.category), platform::now_us()});
}

QList<DebugLine> DebugCapture::lines() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return captured;
}

int DebugCapture::count(const QString &text) const
{
    return texts().count(text);
}

void DebugCapture::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    captured.clear();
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
    std::fflush(stream);
    // The stream is flushed first so that earlier output stays where it went. The duplicate keeps
    // the original descriptor for the destructor to restore.
    saved_descriptor = dup(fileno(stream));
    dup2(fileno(file), fileno(stream));
}

StreamCapture::~StreamCapture()
{
    std::fflush(stream);
    dup2(saved_descriptor, fileno(stream));
    close(saved_descriptor);
    std::fclose(file);
}

QByteArray StreamCapture::text()
{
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
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
