#include "app/cli/confirmation_prompt.h"

#include "app/cli/command_output.h"

#include <QString>
#include <QTimer>

#include <cstdio>

#ifndef _WIN32
#  include <QSocketNotifier>

#  include <unistd.h>
#endif

namespace {

const char *const QUESTION = "Voulez-vous effectuer la mise à jour ? [o/N] ";
constexpr int CHUNK = 256;

} // namespace

ConfirmationPrompt::ConfirmationPrompt(CommandOutput &output) : output(output)
{
}

void ConfirmationPrompt::ask()
{
    typed.clear();
    output.ask(QString::fromUtf8(QUESTION));
#ifdef _WIN32
    // The console has no notifier for a line; Ctrl-C ends a pending read there.
    QTimer::singleShot(0, this, &ConfirmationPrompt::take_input);
#else
    if (!notifier) {
        notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &ConfirmationPrompt::take_input);
    }
    notifier->setEnabled(true);
#endif
}

void ConfirmationPrompt::take_input()
{
#ifdef _WIN32
    char line[CHUNK];
    if (std::fgets(line, sizeof line, stdin))
        typed = line;
#else
    char chunk[CHUNK];
    const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
    if (count > 0) {
        typed.append(chunk, static_cast<int>(count));
        if (!typed.contains('\n'))
            return;
    }
    notifier->setEnabled(false);
#endif
    finish_answer();
}

void ConfirmationPrompt::finish_answer()
{
    output.answered(typed.contains('\n'));
    const QString answer = QString::fromLocal8Bit(typed.left(typed.indexOf('\n'))).trimmed().toLower();
    emit answered(answer == QLatin1String("o") || answer == QLatin1String("oui"));
}
