// A recorded run replayed as a device (VELANDRIX_SIMULATOR=replay:<trace>):
// the program reaches the same end against its own recording; an altered
// answer or a report that differs ends the update in failure; a recording
// that is cut short, foreign or edited out of shape is refused with its line
// number; and the parser takes mutated recordings without a crash.

#include "cli_process.h"
#include "run_log_folder.h"
#include "sim/recorded_traffic.h"
#include "sim/replay_script.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

using namespace cli;

namespace {

// The outcome of one real update and the trace its run log folder received. trace stays empty
// unless exactly one .trace file was found.
struct Recording {
    Run run;
    QByteArray trace;
};

// An update of a simulated device on firmware 1.3, as its run log kept it.
Recording recorded_update()
{
    RunLogFolder folder;
    Device device(QStringLiteral("app-1.3,restart=50"));
    device.settings = folder.setting();
    Recording recording;
    recording.run = run_cli({QStringLiteral("update"), QStringLiteral("--yes")}, device);
    const QStringList traces = folder.files(QStringLiteral(".trace"));
    // With no trace or with several, trace stays empty, and initTestCase rejects that.
    if (traces.size() == 1)
        recording.trace = folder.contents(traces[0]);
    return recording;
}

// Writes the trace to a temporary file and runs the program against "replay:<path>". The file
// exists until dir leaves scope, which is after run_cli has returned.
Run replay(const QByteArray &trace, const QStringList &arguments)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recorded.trace"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(trace);
    file.close();
    return run_cli(arguments, Device(QStringLiteral("replay:") + path));
}

// The index of the first line of `lines` that starts with `start`, from `from` on.
int first_line(const QList<QByteArray> &lines, const QByteArray &start, int from = 0)
{
    for (int i = from; i < lines.size(); ++i) {
        // The marker may sit anywhere in the line, which is why callers pass it with its leading
        // space, as " > 4006". The result is -1 when no line from `from` on holds it.
        if (lines[i].contains(start))
            return i;
    }
    return -1;
}

// Flips the last data digit of a line (a byte of the frame's data, right-aligned).
QByteArray with_last_digit_changed(QByteArray line)
{
    // The last character always changes: "...3f" becomes "...30", and "...40" becomes "...41".
    line[line.size() - 1] = line.endsWith('0') ? '1' : '0';
    return line;
}

} // namespace

class CliReplayTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the other slots. Every later test copies `lines` and alters the copy.
    // trimmed() drops the final newline, so split() leaves no empty last line.
    void initTestCase()
    {
        recording = recorded_update();
        QCOMPARE(recording.run.exit_code, 0);
        QVERIFY(!recording.trace.isEmpty());
        lines = recording.trace.trimmed().split('\n');
    }

    void a_run_replayed_against_its_recording_ends_the_same()
    {
        const Run run = replay(recording.trace, {QStringLiteral("update"), QStringLiteral("--yes")});
        QVERIFY2(run.exit_code == 0, qPrintable(run.errors));
        // The replay prints the same lines the recorded run printed.
        QCOMPARE(run.lines, recording.run.lines);
        QVERIFY(run.errors.isEmpty());
    }

    void an_altered_verify_answer_ends_in_failure()
    {
        // The first answer read after the program-complete command: the first block's verify.
        QList<QByteArray> altered = lines;
        const int complete = first_line(altered, " > 4006");
        // first_line gives -1 when the marker is absent, so > 0 checks that it was found.
        QVERIFY(complete > 0);
        // The search starts at the program-complete line, so it finds the first read after it.
        const int answer = first_line(altered, " < ", complete);
        QVERIFY(answer > complete);
        altered[answer] = with_last_digit_changed(altered[answer]);

        const Run run = replay(altered.join('\n') + '\n', {QStringLiteral("update"), QStringLiteral("--yes")});
        QCOMPARE(run.exit_code, 1);
        // The failure must show as exit 1, a line starting "Erreur" or "Echec", and no success
        // line.
        QVERIFY2(!run.lines.filter(QRegularExpression(QStringLiteral("^(Erreur|Echec)"))).isEmpty(),
                 qPrintable(run.lines.join('\n')));
        QVERIFY(run.lines.filter(QStringLiteral("Votre Velandrix est à jour")).isEmpty());
    }

    void a_written_report_that_differs_mutes_the_device()
    {
        QList<QByteArray> altered = lines;
        const int write = first_line(altered, " > 4005");
        QVERIFY(write > 0);
        altered[write] = with_last_digit_changed(altered[write]);
        // The last space-separated field of the altered line is what the recording now holds. The
        // device must name it beside what the program sent, which is the unaltered line's last
        // field, and give the 1-based line number write + 1.
        const QByteArray recorded = altered[write].mid(altered[write].lastIndexOf(' ') + 1);

        const Run run = replay(altered.join('\n') + '\n', {QStringLiteral("update"), QStringLiteral("--yes")});
        QCOMPARE(run.exit_code, 1);
        // One line from the device, beside the command's own note of the failure.
        const QStringList said = run.errors.split(QLatin1Char('\n')).filter(QStringLiteral("VELANDRIX_SIMULATOR"));
        QVERIFY2(said.size() == 1, qPrintable(run.errors));
        QVERIFY2(said[0].startsWith(QStringLiteral("VELANDRIX_SIMULATOR: replay: written report ")) &&
                     said[0].contains(QStringLiteral("recorded %1 (line %2), sent %3")
                                          .arg(QString::fromLatin1(recorded))
                                          .arg(write + 1)
                                          .arg(QString::fromLatin1(lines[write].mid(lines[write].lastIndexOf(' ') + 1)))) &&
                     said[0].endsWith(QStringLiteral("the device goes mute")),
                 qPrintable(said[0]));
    }

    void a_malformed_recording_is_refused_with_its_line_data()
    {
        QTest::addColumn<QByteArray>("trace");
        QTest::addColumn<QString>("why");
        const QByteArray first = lines[0] + '\n';
        const QByteArray second = lines[1] + '\n';
        QTest::newRow("empty") << QByteArray() << QStringLiteral("line 1: no report");
        QTest::newRow("cut short") << first + second.left(40) << QStringLiteral("line 2: cut short");
        QTest::newRow("foreign") << QByteArray("velandrix-cli 1.0\nfirmware image v1.4\n") << QStringLiteral("line 1: the time is not a number");
        QTest::newRow("not hexadecimal") << first + QByteArray(second).replace(20, 1, "g") << QStringLiteral("line 2: the report holds");
        QTest::newRow("digits missing") << first + second.left(second.size() - 3) + '\n' << QStringLiteral("line 2: the report has 128");
        QTest::newRow("no direction") << first + QByteArray(second).replace(second.indexOf(' ') + 1, 1, "*")
                                      << QStringLiteral("line 2: the direction");
        QTest::newRow("time goes back") << first + second + "0" + second.mid(second.indexOf(' '))
                                        << QStringLiteral("line 3: the time goes back");
        QTest::newRow("an answer first") << second << QStringLiteral("line 1: a report read before");
        QTest::newRow("binary") << QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10) << QStringLiteral("line 1: ");
    }

    void a_malformed_recording_is_refused_with_its_line()
    {
        QFETCH(QByteArray, trace);
        QFETCH(QString, why);
        // Each malformed recording is tried with both commands. Each must end in exit 2, one error
        // line with the replay prefix and the row's fragment, and no printed text beyond blank
        // lines.
        for (const char *command : {"update", "info"}) {
            const Run run = replay(trace, {QString::fromLatin1(command), QStringLiteral("--yes")});
            QCOMPARE(run.exit_code, 2);
            QCOMPARE(run.errors.count(QLatin1Char('\n')), 1);
            QVERIFY2(run.errors.startsWith(QStringLiteral("VELANDRIX_SIMULATOR: replay: ")) && run.errors.contains(why),
                     qPrintable(run.errors));
            QVERIFY(run.lines.join(QString()).isEmpty());
        }
    }

    void a_missing_recording_is_refused()
    {
        const Run run = run_cli({QStringLiteral("info")}, Device(QStringLiteral("replay:/nonexistent/recorded.trace")));
        QCOMPARE(run.exit_code, 2);
        // The whole message is compared, path included, as a single line.
        QCOMPARE(run.errors, QStringLiteral("VELANDRIX_SIMULATOR: replay: /nonexistent/recorded.trace: cannot be read\n"));
    }

    // The parser and the replay take whatever a mutated recording holds:
    // a recording, or one line naming where it goes wrong.
    void mutated_recordings_never_crash_the_replay()
    {
        // Up to the first 200 recorded lines serve as the seed. The fixed seed 24 makes every run
        // of the test apply the same 400 rounds, so a failure can be reproduced.
        const QByteArray head = (lines.mid(0, 200)).join('\n') + '\n';
        QRandomGenerator random(24);
        for (int round = 0; round < 400; ++round) {
            QByteArray text = head;
            // Each round makes one to three edits. Each edit is at a position from 0 to the text's
            // size inclusive.
            const int edits = 1 + int(random.bounded(3));
            for (int e = 0; e < edits; ++e) {
                const int at = int(random.bounded(text.size() + 1));
                // The five kinds of edit are: truncate; overwrite one byte (skipped at the very
                // end); insert a byte; remove up to 199 bytes; insert a copy of up to 140 bytes
                // taken from a random place.
                switch (random.bounded(5)) {
                case 0: text.truncate(at); break;
                case 1: if (at < text.size()) text[at] = char(random.bounded(256)); break;
                case 2: text.insert(at, char(random.bounded(256))); break;
                case 3: text.remove(at, int(random.bounded(200))); break;
                default: text.insert(at, text.mid(int(random.bounded(text.size() + 1)), 140)); break;
                }
            }
            std::string error;
            const auto parsed = sim::parse_recorded_traffic(text.toStdString(), &error);
            if (!parsed) {
                QVERIFY2(QRegularExpression(QStringLiteral("^line [1-9][0-9]*: .+")).match(QString::fromStdString(error)).hasMatch(),
                         error.c_str());
                const int line = QString::fromStdString(error).section(QLatin1Char(' '), 1, 1).remove(QLatin1Char(':')).toInt();
                QVERIFY(line <= text.count('\n') + 1);
                continue;
            }
            // A parsed recording replays: every recorded write, and a stray one.
            sim::ReplayScript script(*parsed);
            for (const sim::RecordedReport &report : *parsed) {
                if (report.written)
                    script.answer(report.bytes);
            }
            std::array<uint8_t, 65> stray{};
            stray[1] = uint8_t(random.bounded(256));
            script.answer(stray);
        }
    }

private:
    // Both are set once by initTestCase and only copied by the tests.
    Recording recording;
    QList<QByteArray> lines;
};

QTEST_GUILESS_MAIN(CliReplayTest)
#include "test_cli_replay.moc"
