#include "app/cli/interrupt_notifier.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<bool> interrupt_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// The signal handler's only work: the flag, and one byte into the pipe for
// the event loop; both async-signal-safe.
int wake_pipe[2] = {-1, -1};
QSocketNotifier *wake_notifier = nullptr;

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

void take_wake_bytes()
{
    char bytes[16];
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

} // namespace

InterruptNotifier::InterruptNotifier(QObject *parent) : QObject(parent)
{
    if (pipe(wake_pipe) != 0)
        return;
    for (int fd : wake_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    wake_notifier = new QSocketNotifier(wake_pipe[0], QSocketNotifier::Read, this);
    connect(wake_notifier, &QSocketNotifier::activated, this, [this] {
        take_wake_bytes();
        emit interrupted();
    });
    set_handler(SIGINT, on_signal);
    set_handler(SIGTERM, on_signal);
    // A reader that goes away (| head) must not kill an update halfway.
    set_handler(SIGPIPE, SIG_IGN);
}

bool InterruptNotifier::requested()
{
    return interrupt_requested;
}

InterruptNotifier::~InterruptNotifier()
{
    if (!wake_notifier)
        return;
    set_handler(SIGINT, SIG_DFL);
    set_handler(SIGTERM, SIG_DFL);
    delete wake_notifier;
    wake_notifier = nullptr;
    for (int &fd : wake_pipe) {
        close(fd);
        fd = -1;
    }
}
