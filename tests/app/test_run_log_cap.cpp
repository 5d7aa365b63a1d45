// A run that writes more than its log may hold: the log stops a line short
// of 1 MB, says so once, and still ends with the run's outcome.

#include "app/log/run_log.h"

#include <QtTest>

namespace {

constexpr qint64 log_cap = 1024 * 1024;

} // namespace

class RunLogCapTest : public QObject {
    Q_OBJECT

private slots:
    void a_full_log_stops_with_its_note_and_ends_with_the_outcome()
    {
        QTemporaryDir dir;
        qputenv("VELANDRIX_LOG_DIR", dir.path().toUtf8());
        RunLog::start(QStringLiteral("test_run_log_cap"), {false, false});
        const QString path = RunLog::file();
        QVERIFY(!path.isEmpty());
        // Lines that differ, so that none is counted as a repeat: 2 MB of them.
        const int lines = 40000;
        for (int i = 0; i < lines; ++i)
            RunLog::line(QStringLiteral("line %1 of a run that talks a lot").arg(i));
        RunLog::finish(QStringLiteral("talked, exit 0"));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        const QList<QByteArray> written = log.trimmed().split('\n');
        // Near the cap: short of it by less than a line, past it by the note and the outcome.
        QVERIFY2(log.size() > log_cap - 100 && log.size() < log_cap + 200, qPrintable(QString::number(log.size())));
        QCOMPARE(log.count("(the log is full: the lines that follow are left out)"), 1);
        QVERIFY(written[written.size() - 2].endsWith(" (the log is full: the lines that follow are left out)"));
        QVERIFY(written[written.size() - 3].contains(" of a run that talks a lot"));
        QVERIFY(written.last().endsWith(" outcome: talked, exit 0"));
        QVERIFY(!log.contains(QStringLiteral(" line %1 of").arg(lines - 1).toUtf8()));
    }
};

QTEST_GUILESS_MAIN(RunLogCapTest)
#include "test_run_log_cap.moc"
