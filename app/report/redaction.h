#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Takes the user's name and the host's name out of a text that leaves the
// machine: each becomes a placeholder wherever it stands as a word of its own
// (in a path, a host name, a sentence), so that a name that happens to be a
// few hexadecimal digits leaves the traffic's reports as they are.
class Redaction
{
public:
    Redaction(const QStringList &user_names, const QStringList &host_names);
    // This machine's user and host.
    static Redaction of_this_machine();

    QByteArray apply(const QByteArray &text) const;

    static const QString USER_PLACEHOLDER;
    static const QString HOST_PLACEHOLDER;

private:
    static QRegularExpression words(const QStringList &names);

    QRegularExpression users;
    QRegularExpression hosts;
};
