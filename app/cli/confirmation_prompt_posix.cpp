#include "app/cli/confirmation_prompt.h"

#include <QSocketNotifier>

#include <unistd.h>

namespace {

constexpr int CHUNK = 256;

} // namespace

// What comes in is read as it comes, until the line ends or the input does.
void ConfirmationPrompt::read_answer()
{
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        char chunk[CHUNK];
        const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
        if (count > 0) {
            typed.append(chunk, static_cast<int>(count));
            if (!typed.contains('\n'))
                return;
        }
        notifier->setEnabled(false);
        notifier->deleteLater();
        finish_answer();
    });
}
