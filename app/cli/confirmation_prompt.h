#pragma once

#include <QByteArray>
#include <QObject>

class CommandOutput;

// Asks "Voulez-vous effectuer la mise à jour ? [o/N]" on the terminal and
// reads the answer without holding up the event loop, so that the worker's
// lines and Ctrl-C still come through while the user thinks.
class ConfirmationPrompt : public QObject
{
    Q_OBJECT

public:
    explicit ConfirmationPrompt(CommandOutput &output);

    void ask();

signals:
    // "o" or "oui", in any case; anything else, an empty line or the end of
    // input is a no.
    void answered(bool yes);

private:
    // Takes the typed line in as the system lets a program wait for one,
    // then finishes the answer.
    void read_answer();
    void finish_answer();

    CommandOutput &output;
    QByteArray typed;
};
