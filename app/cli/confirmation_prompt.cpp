/*
 * Shows the update question and turns the typed line into a yes or no. The reading itself is done
 * by the platform's read_answer, which calls finish_answer once a line or the end of input has
 * come.
 */
#include "app/cli/confirmation_prompt.h"

#include "app/cli/command_output.h"

#include <QString>

namespace {

const char *const QUESTION = "Voulez-vous effectuer la mise à jour ? [o/N] ";

} // namespace

ConfirmationPrompt::ConfirmationPrompt(CommandOutput &output) : output(output)
{
}

void ConfirmationPrompt::ask()
{
    // Cleared so that a second question does not start from an earlier answer.
    typed.clear();
    output.ask(QString::fromUtf8(QUESTION));
    read_answer();
}

void ConfirmationPrompt::finish_answer()
{
    // False when input ended before any newline came.
    output.answered(typed.contains('\n'));
    const QString answer = QString::fromLocal8Bit(typed.left(typed.indexOf('\n'))).trimmed().toLower();
    emit answered(answer == QLatin1String("o") || answer == QLatin1String("oui"));
}
