#pragma once

#include <QByteArray>
#include <QObject>

class CommandOutput;
class QSocketNotifier;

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
    void take_input();
    void finish_answer();

    CommandOutput &output;
    QByteArray typed;
#ifndef _WIN32
    QSocketNotifier *notifier = nullptr;
#endif
};
