/*
 * Matches each new line against the last 2 * LONGEST_GROUP lines written. starts_repeating looks
 * for a group of p lines written twice in a row whose first line is the new one. take then follows
 * that group line by line and counts the lines it skips. When a line differs, flush writes the
 * count before that line.
 */
#include "app/log/repeated_lines.h"

QStringList RepeatedLines::flush()
{
    QStringList lines;
    if (period > 0 && repeated > 0) {
        lines << (period == 1 ? QStringLiteral("(the line above, %1 more times)").arg(repeated)
                              : QStringLiteral("(the %1 lines above, again and again: %2 more lines)")
                                    .arg(period)
                                    .arg(repeated));
    }
    period = 0;
    position = 0;
    repeated = 0;
    return lines;
}

bool RepeatedLines::starts_repeating(const QString &line)
{
    const int size = int(written.size());
    for (int p = 1; p <= LONGEST_GROUP; ++p) {
        // One line again is counted at once; a group once it came twice.
        const int needed = p == 1 ? 1 : 2 * p;
        if (size < needed || written[size - p] != line)
            continue;
        bool twice = true;
        for (int i = 1; p > 1 && i <= p && twice; ++i)
            twice = written[size - i] == written[size - p - i];
        if (!twice)
            continue;
        period = p;
        // The new line was the group's first, so the second is expected next. 1 % p gives 0 when p
        // is 1.
        position = 1 % p;
        repeated = 1;
        return true;
    }
    return false;
}

QStringList RepeatedLines::take(const QString &line)
{
    const int size = int(written.size());
    if (period > 0) {
        // Skipped lines are never pushed, so the group's last copy sits at the end of written, and
        // size - period + position indexes the expected line.
        if (written[size - period + position] == line) {
            position = (position + 1) % period;
            ++repeated;
            return {};
        }
    } else if (starts_repeating(line)) {
        return {};
    }
    QStringList lines = flush();
    lines << line;
    written.push_back(line);
    if (written.size() > 2 * LONGEST_GROUP)
        written.pop_front();
    return lines;
}
