#include "app/cli/confirmation_prompt.h"

#include <QTimer>

#include <cstdio>

namespace {

constexpr int CHUNK = 256;

} // namespace

// The console has no notifier for a line; Ctrl-C ends a pending read there.
void ConfirmationPrompt::read_answer()
{
    QTimer::singleShot(0, this, [this] {
        char line[CHUNK];
        if (std::fgets(line, sizeof line, stdin))
            typed = line;
        finish_answer();
    });
}
