#include "app/cli/interrupt_notifier.h"

#include <atomic>

#ifdef _WIN32
#  include <windows.h>
#else
#  include <QSocketNotifier>

#  include <cerrno>
#  include <csignal>
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace {

std::atomic<bool> interrupt_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

#ifdef _WIN32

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

#else

// The signal handler's only work: the flag, and one byte into the pipe for
// the event loop; both async-signal-safe.
int wake_pipe[2] = {-1, -1};

extern "C" void on_signal(int)
{
    interrupt_requested = true;
    const int saved_errno = errno;
    const char byte = 1;
    const ssize_t written = write(wake_pipe[1], &byte, 1);
    (void)written;   // a full pipe already holds a wake-up
    errno = saved_errno;
}

void set_handler(int signal_number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

#endif

} // namespace

InterruptNotifier::InterruptNotifier(QObject *parent) : QObject(parent)
{
#ifdef _WIN32
    notifier_instance = this;
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    if (pipe(wake_pipe) != 0)
        return;
    for (int fd : wake_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    notifier = new QSocketNotifier(wake_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &InterruptNotifier::take_wake_bytes);
    set_handler(SIGINT, on_signal);
    set_handler(SIGTERM, on_signal);
    // A reader that goes away (| head) must not kill an update halfway.
    set_handler(SIGPIPE, SIG_IGN);
#endif
}

bool InterruptNotifier::requested()
{
    return interrupt_requested;
}

InterruptNotifier::~InterruptNotifier()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, FALSE);
    notifier_instance = nullptr;
#else
    if (!notifier)
        return;
    set_handler(SIGINT, SIG_DFL);
    set_handler(SIGTERM, SIG_DFL);
    delete notifier;
    for (int &fd : wake_pipe) {
        close(fd);
        fd = -1;
    }
#endif
}

#ifndef _WIN32
void InterruptNotifier::take_wake_bytes()
{
    char bytes[16];
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
    emit interrupted();
}
#endif
