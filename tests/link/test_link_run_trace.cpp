// The run's traffic beside its log: an idle query whose answer repeats the
// pair before is left out, and only that; every other report is kept, in order.

#include "link/run_trace.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// One report as the link hands it over: the slot byte, then the frame's
// first bytes as written out ("0c", "0c0103"...), zeros after them.
QByteArray report(const QString &frame_start)
{
    // 65 bytes in all, the same length `what_is_kept` hands to `record`: one slot byte, then the
    // frame, zero-filled past the part given.
    QByteArray bytes(65, '\0');
    // `kept` drops the first byte's two hex digits whatever they are, so this value never shows in
    // the compared lines.
    bytes[0] = '\x40';
    // Two hex digits make one byte, so "0c01" gives the two bytes 0c and 01.
    const QByteArray start = QByteArray::fromHex(frame_start.toLatin1());
    // Replacing `start.size()` bytes with as many bytes keeps the array at 65.
    bytes.replace(1, start.size(), start);
    return bytes;
}

// The trace's lines without their times, as "> 0c" and "< 0c0103".
QStringList kept(const QString &path)
{
    QFile file(path);
    // A trace that was never written gives one marker line, so QCOMPARE prints something readable
    // instead of an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("no trace")};
    QStringList lines;
    // The last newline leaves an empty piece after it, which the check below skips.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        // A line must be time, direction and hex; any other shape comes back as a single marker
        // line that shows the offending text.
        if (fields.size() != 3)
            return {QStringLiteral("bad line ") + QString::fromLatin1(line)};
        // Back to the frame's start: the slot byte off, the trailing zeros off.
        QByteArray frame = fields[2].mid(2);
        // The hex is 128 digits once the slot byte is off, so chopping two at a time stays on byte
        // boundaries: "0c0103048101" followed by 52 zero bytes comes back as "0c0103048101". A
        // frame whose own last byte is zero would lose it too.
        while (frame.endsWith("00"))
            frame.chop(2);
        lines << QString::fromLatin1(fields[1] + ' ' + frame);
    }
    return lines;
}

} // namespace

// Feeds each row's traffic to a `RunTrace` and compares what lands in the file with the row's
// expected lines.
class RunTraceTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the traffic in the order it is recorded, then the lines the trace should
    // keep. The two answers are distinct strings so a change of answer can be told apart.
    void what_is_kept_data()
    {
        QTest::addColumn<QStringList>("traffic");
        QTest::addColumn<QStringList>("trace");
        const QString query = QStringLiteral("> 0c");
        const QString application = QStringLiteral("< 0c0103048101");
        const QString bootloader = QStringLiteral("< 0c0103040101");
        // The second and third pairs repeat the first exactly, so only the first pair is written.
        QTest::newRow("an idle query that repeats")
            << QStringList{query, application, query, application, query, application}
            << QStringList{query, application};
        // The second pair differs from the first and is kept; the third repeats the second and is
        // dropped. The comparison is with the pair just before.
        QTest::newRow("an answer that differs from the one before")
            << QStringList{query, application, query, bootloader, query, bootloader}
            << QStringList{query, application, query, bootloader};
        // The third pair equals the first but not the second, so it stays: only the immediately
        // previous pair counts.
        QTest::newRow("back to an earlier answer")
            << QStringList{query, application, query, bootloader, query, application}
            << QStringList{query, application, query, bootloader, query, application};
        // A different written frame before the same answer is not a repeat.
        QTest::newRow("another query frame, the same answer")
            << QStringList{query, application, QStringLiteral("> 0c01"), application}
            << QStringList{query, application, QStringLiteral("> 0c01"), application};
        // The unanswered query breaks the pairing, so the last pair is kept.
        QTest::newRow("a query left unanswered, then the same answer")
            << QStringList{query, application, query, query, application}
            << QStringList{query, application, query, query, application};
        // A trailing query with no answer is kept.
        QTest::newRow("the last query, unanswered")
            << QStringList{query, application, query}
            << QStringList{query, application, query};
        QTest::newRow("other frames between, then another answer")
            << QStringList{query, application, QStringLiteral("> 18"), QStringLiteral("> 070020000020"),
                           QStringLiteral("< 070020000020"), query, bootloader}
            << QStringList{query, application, QStringLiteral("> 18"), QStringLiteral("> 070020000020"),
                           QStringLiteral("< 070020000020"), query, bootloader};
    }

    void what_is_kept()
    {
        QFETCH(QStringList, traffic);
        QFETCH(QStringList, trace);
        // The directory and the trace in it are removed when the function returns.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.trace"));
        {
            RunTrace run_trace(path, 1024 * 1024);
            // If the trace did not open, the rest would test nothing.
            QVERIFY(run_trace.active());
            for (const QString &entry : traffic) {
                // `mid(2)` strips the "> " or "< " prefix, leaving the frame's hex.
                const QByteArray bytes = report(entry.mid(2));
                const TraceDirection direction = entry.startsWith(QLatin1Char('>')) ? TraceDirection::Written
                                                                                    : TraceDirection::Read;
                run_trace.record(direction, reinterpret_cast<const unsigned char *>(bytes.constData()), 65);
            }
            run_trace.close();
        }
        QCOMPARE(kept(path), trace);
    }
};

QTEST_GUILESS_MAIN(RunTraceTest)
#include "test_link_run_trace.moc"
