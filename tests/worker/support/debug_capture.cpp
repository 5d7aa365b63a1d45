/*
 * Routes Qt's messages through one process-wide handler while a DebugCapture lives. Debug messages
 * from any thread are stored under the capture's mutex, with the function that wrote them and the
 * platform clock's time. Other message types are passed to the handler that was installed before.
 * lines(), texts() and count() read copies of the store, and clear() empties it.
 */
#include "tests/worker/support/debug_capture.h"

#include <atomic>

namespace {

std::atomic<DebugCapture *> active{nullptr};

} // namespace

DebugCapture::DebugCapture()
{
    // Set before the handler is installed, so a message arriving right after installation already
    // finds this capture.
    active = this;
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
    if (type != QtDebugMsg || !capture) {
        // Warnings and worse still reach the test log.
        if (capture && capture->previous)
            capture->previous(type, context, text);
        return;
    }
    std::lock_guard<std::mutex> lock(capture->mutex);
    capture->captured.push_back({text, QString::fromUtf8(context.function), platform::now_us()});
}

std::vector<DebugCapture::Line> DebugCapture::lines() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return captured;
}

QStringList DebugCapture::texts() const
{
    QStringList texts;
    for (const Line &line : lines())
        texts << line.text;
    return texts;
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
