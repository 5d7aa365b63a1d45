#pragma once

#include <QString>
#include <QStringList>

#include <deque>

// Keeps a log from growing without bound when the same lines come again and
// again (a search that finds nothing once a second, say): a line, or a group
// of a few lines, that repeats is written once more, then counted.
class RepeatedLines
{
public:
    // What to write for `line`, in order: nothing while it repeats what came
    // before, else maybe the count of what repeated, then the line itself.
    QStringList take(const QString &line);
    // The count of what repeated up to now, if anything did.
    QStringList flush();

private:
    static constexpr int LONGEST_GROUP = 4;

    bool starts_repeating(const QString &line);

    std::deque<QString> written;   // the last lines written, oldest first
    int period = 0;                // lines in the repeating group; 0: none
    int position = 0;              // the next expected line within the group
    int repeated = 0;              // lines left out
};
