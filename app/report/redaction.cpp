/*
 * Builds one case-insensitive pattern for the user's names and one for the host's, then replaces
 * every whole-word match in a text with a placeholder. An empty list gives an empty pattern, which
 * apply skips rather than let it match everywhere.
 */
#include "app/report/redaction.h"

#include <QDir>
#include <QSysInfo>

#include <algorithm>

const QString Redaction::USER_PLACEHOLDER = QStringLiteral("<user>");
const QString Redaction::HOST_PLACEHOLDER = QStringLiteral("<host>");

Redaction::Redaction(const QStringList &user_names, const QStringList &host_names)
    : users(words(user_names)),
      hosts(words(host_names))
{
}

Redaction Redaction::of_this_machine()
{
    const QString host = QSysInfo::machineHostName();
    // Several sources are read, since each platform sets different ones; the host also counts by
    // its first label, so pc.local also removes pc.
    return Redaction({qEnvironmentVariable("USER"), qEnvironmentVariable("USERNAME"), qEnvironmentVariable("LOGNAME"),
                      QDir::home().dirName()},
                     {host, host.section(QLatin1Char('.'), 0, 0), qEnvironmentVariable("HOSTNAME"),
                      qEnvironmentVariable("COMPUTERNAME")});
}

QRegularExpression Redaction::words(const QStringList &names)
{
    QStringList alternatives;
    for (const QString &name : names) {
        // Empty names are dropped, and so is any name already seen in any letter case.
        if (!name.isEmpty() && !alternatives.contains(name, Qt::CaseInsensitive))
            alternatives << QRegularExpression::escape(name);
    }
    if (alternatives.isEmpty())
        return QRegularExpression();
    // The longest first, so that a name inside another one leaves no part behind.
    std::sort(alternatives.begin(), alternatives.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // No word character may stand on either side, with Unicode letters counting as such, so a name
    // inside a longer word stays as it is.
    return QRegularExpression(QStringLiteral("(?<!\\w)(?:%1)(?!\\w)").arg(alternatives.join(QLatin1Char('|'))),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

QByteArray Redaction::apply(const QByteArray &text) const
{
    QString result = QString::fromUtf8(text);
    // Hosts first: a host is often named after its user (alice-laptop).
    if (!hosts.pattern().isEmpty())
        result.replace(hosts, HOST_PLACEHOLDER);
    if (!users.pattern().isEmpty())
        result.replace(users, USER_PLACEHOLDER);
    return result.toUtf8();
}
