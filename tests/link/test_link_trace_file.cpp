// The traffic trace file: its line format, appending, and a path it cannot write.

#include "tests/support/debug_capture.h"

#include "platform/clock.h"
#include "link/hid_trace.h"

#include <QtTest>

class LinkTraceFileTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir directory;

    // Only the empty piece after a final newline is dropped, so a last line without a newline
    // still counts.
    QList<QByteArray> lines_of(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private slots:
    void lines_are_appended_and_flushed_one_by_one()
    {
        const QString path = directory.filePath(QStringLiteral("one.trace"));
        {
            // Existing content shows whether the trace appends or truncates.
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier run\n");
        }
        uint8_t written[65];
        uint8_t read[65];
        for (int i = 0; i < 65; ++i) {
            // Every byte differs between the two reports, so one can't be mistaken for the other.
            written[i] = uint8_t(i == 0 ? 0x40 : i);
            read[i] = uint8_t(0xFF - i);
        }
        // Constructed directly with a path, without the environment variable.
        HidTrace trace(path);
        // Opened at once, before the first report.
        QVERIFY(QFile::exists(path));

        trace.record(TraceDirection::Written, written, 65);
        // Flushed at once: another reader sees the line while the trace is open.
        QCOMPARE(lines_of(path).size(), 2);
        // Sleeps 30 ms so the second timestamp must move on by at least that much.
        platform::sleep_until(platform::now_us() + 30 * 1000);
        trace.record(TraceDirection::Read, read, 65);

        const QList<QByteArray> lines = lines_of(path);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QByteArray("earlier run"));
        const QByteArray written_hex = QByteArray(reinterpret_cast<const char *>(written), 65).toHex();
        const QByteArray read_hex = QByteArray(reinterpret_cast<const char *>(read), 65).toHex();
        const QList<QByteArray> first = lines[1].split(' ');
        const QList<QByteArray> second = lines[2].split(' ');
        QCOMPARE(first.size(), 3);
        QCOMPARE(second.size(), 3);
        QCOMPARE(first[1], QByteArray(">"));
        QCOMPARE(first[2], written_hex);
        QCOMPARE(second[1], QByteArray("<"));
        QCOMPARE(second[2], read_hex);
        // Milliseconds since the trace began, 30 of them between the two.
        bool numbers = false;
        const int first_ms = first[0].toInt(&numbers);
        QVERIFY(numbers);
        const int second_ms = second[0].toInt(&numbers);
        QVERIFY(numbers);
        // Time counts from the trace's start, so the first line is close to zero; the upper bounds
        // leave room for a slow machine.
        QVERIFY2(first_ms >= 0 && first_ms < 500, first[0].constData());
        QVERIFY2(second_ms - first_ms >= 30 && second_ms < 1000, second[0].constData());
    }

    void a_path_it_cannot_write_gives_one_line_and_no_trace()
    {
        // The directories in this path do not exist, so the file cannot be created.
        const QString path = directory.filePath(QStringLiteral("missing/dir/hid.trace"));
        StreamCapture errors(stderr);

        HidTrace trace(path);
        const uint8_t report[65] = {0x40};
        trace.record(TraceDirection::Written, report, 65);

        // Nothing recorded: the report went nowhere.
        const QList<QByteArray> lines = errors.text().split('\n');
        // One message and the empty piece after its newline. Recording a report afterwards adds no
        // second message.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith("VELANDRIX_HID_TRACE: cannot write " + path.toUtf8()));
        QVERIFY(lines[1].isEmpty());
        // The file is never created, not even empty.
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(LinkTraceFileTest)
#include "test_link_trace_file.moc"
