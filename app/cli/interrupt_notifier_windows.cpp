#include "app/cli/interrupt_notifier.h"

#include <atomic>

#include <windows.h>

namespace {

std::atomic<bool> interrupt_requested{false};
InterruptNotifier *notifier_instance = nullptr;

// Runs on a thread of the console's own; the event loop takes it from there.
BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    interrupt_requested = true;
    QMetaObject::invokeMethod(notifier_instance, "interrupted", Qt::QueuedConnection);
    return TRUE;
}

} // namespace

InterruptNotifier::InterruptNotifier(QObject *parent) : QObject(parent)
{
    notifier_instance = this;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool InterruptNotifier::requested()
{
    return interrupt_requested;
}

InterruptNotifier::~InterruptNotifier()
{
    SetConsoleCtrlHandler(on_console_event, FALSE);
    notifier_instance = nullptr;
}
