// The traffic trace of whole exchanges: what was written is always there,
// an answer only when one came.

#include "scripted_backend.h"

#include "link/hid_link.h"
#include "platform/bus.h"

#include <QtTest>

#include <cstring>

using scripted::Step;

namespace {


// Lowercase hex, the form the trace lines use.
QByteArray hex_of(const uint8_t *bytes, size_t length)
{
    return QByteArray(reinterpret_cast<const char *>(bytes), int(length)).toHex();
}

// A written report as traced: the slot byte, then the frame's raw bytes, `BL_REPORT_SIZE` bytes in
// all.
QByteArray written_report_hex(const T_BL_FRAME &frame)
{
    uint8_t report[BL_REPORT_SIZE];
    report[0] = BL_REPORT_SLOT;
    std::memcpy(report + 1, &frame, sizeof(frame));
    return hex_of(report, sizeof(report));
}

// One parsed trace line: its milliseconds, '>' or '<', and the report's hex.
struct TraceLine {
    qint64 ms;
    char direction;
    QByteArray hex;
};

} // namespace

class LinkTraceTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir directory;
    QString trace_path;
    std::shared_ptr<scripted::ScriptedBackend> backend;
    HANDLE device = INVALID_HANDLE_VALUE;
    // The trace file is shared by every test and only grows, so each test records how many lines
    // were there before it ran.
    int lines_before = 0;

    // A missing file, or any line not matching the format, gives an empty list, so every size
    // check after it fails. The 130 hex digits are 65 bytes.
    QList<TraceLine> all_lines()
    {
        QFile file(trace_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<TraceLine> lines;
        const QRegularExpression format(QStringLiteral("^(\\d+) ([<>]) ([0-9a-f]{130})$"));
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QRegularExpressionMatch match = format.match(QString::fromLatin1(line));
            if (!match.hasMatch()) {
                qWarning() << "malformed trace line" << line;
                return {};
            }
            lines.append({match.captured(1).toLongLong(), match.captured(2).at(0).toLatin1(),
                          match.captured(3).toLatin1()});
        }
        return lines;
    }

    // Lines the current test added.
    QList<TraceLine> new_lines() { return all_lines().mid(lines_before); }

    // Zeroed, so unset bytes compare as zero. The nonzero byte deep in `data` makes the hex
    // comparison check the frame well past its first bytes.
    T_BL_FRAME query_frame()
    {
        T_BL_FRAME frame;
        std::memset(&frame, 0, sizeof(frame));
        frame.command = BL_CMD_QUERY_INFO;
        frame.data[57] = 0x99;
        return frame;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(directory.isValid());
        trace_path = directory.filePath(QStringLiteral("hid.trace"));
        // The trace's path is given through this variable, set once for all tests in the case.
        qputenv("VELANDRIX_HID_TRACE", QFile::encodeName(trace_path));
        platform::set_clock_speed(10);
    }

    void init()
    {
        // A fresh scripted bus for each test; the line count is taken only after the device is
        // open.
        backend = scripted::install_kest();
        device = scripted::open_path(scripted::kKestPath);
        QVERIFY(device != INVALID_HANDLE_VALUE);
        lines_before = all_lines().size();
    }

    void cleanup()
    {
        CloseHandle(device);
        platform::install_backend(nullptr);
    }

    void an_answered_exchange_has_both_reports()
    {
        scripted::Report answer{};
        // Each byte differs from its neighbours (F0, EF, EE...), so a shifted or partial copy
        // shows in the hex.
        for (size_t i = 0; i < answer.size(); ++i)
            answer[i] = uint8_t(0xF0 - i);
        // A short read: the trace shows the buffer as the program got it.
        backend->script_read(Step::answer(answer, 20).later(30 * 1000));
        T_BL_FRAME received;

        // The answer comes after 30 ms; the update frames' 5 s leave room for a
        // loaded machine under the sanitizers.
        QCOMPARE(SendRecv_velandrix(device, query_frame(), &received, 5000), BL_OK);

        const QList<TraceLine> lines = new_lines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].direction, '>');
        QCOMPARE(lines[0].hex, written_report_hex(query_frame()));
        QCOMPARE(lines[1].direction, '<');
        // The traced read is the 20 bytes received, then zeros up to the full report size.
        uint8_t expected[BL_REPORT_SIZE] = {};
        std::memcpy(expected, answer.data(), 20);
        QCOMPARE(lines[1].hex, hex_of(expected, sizeof(expected)));
        // The answer was held back 30 ms, so the two timestamps are at least that far apart.
        QVERIFY(lines[1].ms - lines[0].ms >= 30);
    }

    // Two rows fail on the read after a good write, two fail on the write itself.
    void a_failed_exchange_has_the_written_report_and_no_answer_data()
    {
        QTest::addColumn<Step>("write");
        QTest::addColumn<Step>("read");
        QTest::newRow("read times out") << Step::done() << Step::hanging();
        QTest::newRow("read fails") << Step::done() << Step::done().with_error(ERROR_GEN_FAILURE);
        QTest::newRow("write rejected") << Step::rejected() << Step::done();
        QTest::newRow("write times out") << Step::hanging() << Step::done();
    }

    void a_failed_exchange_has_the_written_report_and_no_answer()
    {
        QFETCH(Step, write);
        QFETCH(Step, read);
        backend->script_write(write);
        backend->script_read(read);
        T_BL_FRAME received;

        // One second is enough for the hanging steps to end the exchange as a failure.
        QVERIFY(SendRecv_velandrix(device, query_frame(), &received, 1000) != BL_OK);

        const QList<TraceLine> lines = new_lines();
        // In every row the written report is traced, even when the write was rejected or never
        // finished, and no read line follows.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].direction, '>');
        QCOMPARE(lines[0].hex, written_report_hex(query_frame()));
    }
};

QTEST_GUILESS_MAIN(LinkTraceTest)
#include "test_link_trace.moc"
