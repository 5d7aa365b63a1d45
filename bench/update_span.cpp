/*
 * Reads a trace line by line, keeps the written reports other than queries, and returns the
 * milliseconds between the first and the last of them.
 */
#include "bench/update_span.h"

#include "link/bl_frame.h"

#include <QFile>
#include <QList>

long long update_span_ms(const QString &trace_path)
{
    QFile trace(trace_path);
    if (!trace.open(QIODevice::ReadOnly))
        return -1;
    long long first = -1;
    long long last = -1;
    for (const QByteArray &line : trace.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // A line counts only when it has three space-separated fields with ">" in the middle and
        // at least four hex characters; characters 2 and 3 are the second byte.
        if (fields.size() != 3 || fields[1] != ">" || fields[2].size() < 4)
            continue;
        if (fields[2].mid(2, 2).toInt(nullptr, 16) == BL_CMD_QUERY_INFO)
            continue;
        const long long ms = fields[0].toLongLong();
        if (first < 0)
            first = ms;
        last = ms;
    }
    // A single counted report gives 0.
    return first < 0 ? -1 : last - first;
}
