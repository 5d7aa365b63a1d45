// The support report's redaction. The input's first line holds the users'
// names, the second the hosts' (tab apart), the rest is the text. No name is
// left standing as a word of its own, whatever the text; a text (in UTF-8)
// that holds none of the names comes out byte for byte.

#include "fuzz_targets.h"

#include "app/report/redaction.h"

#include <algorithm>

namespace fuzz {

namespace {

// Names as systems give them: letters, digits, dots, dashes, underscores.
QStringList names_of(const QByteArray &line)
{
    QStringList names;
    for (const QByteArray &name : line.split('\t')) {
        const bool plain = !name.isEmpty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                   c == '-' || c == '_';
        });
        if (plain)
            names << QString::fromLatin1(name);
    }
    return names;
}

bool is_word_character(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Marks and connectors, which regular expression libraries disagree on.
bool is_doubtful(QChar c)
{
    return c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Punctuation_Connector;
}

// Where `name` stands as a word of its own in `text`, -1 if nowhere; the
// places next to a doubtful character are left out.
int standing_word(const QString &text, const QString &name)
{
    for (int at = text.indexOf(name, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(name, at + 1, Qt::CaseInsensitive)) {
        const int end = at + name.size();
        const bool before = at > 0 && (is_word_character(text[at - 1]) || is_doubtful(text[at - 1]));
        const bool after = end < text.size() && (is_word_character(text[end]) || is_doubtful(text[end]));
        if (!before && !after)
            return at;
    }
    return -1;
}

} // namespace

Findings redaction(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int first_end = input.indexOf('\n');
    const int second_end = first_end < 0 ? -1 : input.indexOf('\n', first_end + 1);
    if (second_end < 0)
        return {};
    const QStringList users = names_of(input.left(first_end));
    const QStringList hosts = names_of(input.mid(first_end + 1, second_end - first_end - 1));
    const QByteArray text = input.mid(second_end + 1);

    const QByteArray out = Redaction(users, hosts).apply(text);
    Findings findings;
    // A name beside a redacted one stood beside a word (bob-laptop, with the host
    // laptop, leaves bob- alone): each placeholder counts as a letter no name has.
    QString left = QString::fromUtf8(out);
    const QString redacted(QChar(0x00E9));
    left.replace(Redaction::USER_PLACEHOLDER, redacted).replace(Redaction::HOST_PLACEHOLDER, redacted);
    bool any_name = false;
    const QString decoded = QString::fromUtf8(text);
    for (const QString &name : users + hosts) {
        any_name |= decoded.contains(name, Qt::CaseInsensitive);
        const int at = standing_word(left, name);
        if (at >= 0)
            findings << QStringLiteral("the name \"%1\" left standing at %2 of \"%3\"").arg(name).arg(at).arg(left);
    }
    const bool utf8 = decoded.toUtf8() == text;
    if (!any_name && utf8 && out != text)
        findings << QStringLiteral("a text without any of the names changed: \"%1\" became \"%2\"")
                        .arg(decoded, QString::fromUtf8(out));
    return findings;
}

} // namespace fuzz
