// The lines a log pane watcher reports as the pane grows and is cleared,
// with and without the event loop between the edits: the window's slots
// can run back to back when the worker's signals pile up.

#include "app/log_pane_watcher.h"

#include <QTextEdit>
#include <QtTest>

class LogPaneWatcherTest : public QObject {
    Q_OBJECT

private slots:
    void each_line_once_data();
    void each_line_once();
};

void LogPaneWatcherTest::each_line_once_data()
{
    // "+X" appends the line X, "clear" clears the pane, "look" lets the
    // event loop run.
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QStringList>("reported");
    QTest::newRow("lines as they come") << QStringList{"+A", "look", "+B", "look"} << QStringList{"A", "B"};
    QTest::newRow("lines of one turn") << QStringList{"+A", "+B", "look"} << QStringList{"A", "B"};
    QTest::newRow("cleared after the look") << QStringList{"+A", "look", "clear", "+B", "look"} << QStringList{"A", "B"};
    QTest::newRow("cleared before the look") << QStringList{"+A", "clear", "+B", "look"} << QStringList{"A", "B"};
    QTest::newRow("some seen, the rest cleared before the look")
        << QStringList{"+A", "look", "+B", "+C", "clear", "+D", "look"} << QStringList{"A", "B", "C", "D"};
    QTest::newRow("cleared twice before the look")
        << QStringList{"+A", "clear", "+B", "clear", "+C", "look"} << QStringList{"A", "B", "C"};
    QTest::newRow("cleared and left empty") << QStringList{"+A", "clear", "look", "+B", "look"} << QStringList{"A", "B"};
}

void LogPaneWatcherTest::each_line_once()
{
    QFETCH(QStringList, edits);
    QFETCH(QStringList, reported);
    QTextEdit pane;
    LogPaneWatcher watcher(pane.document());
    QStringList lines;
    connect(&watcher, &LogPaneWatcher::line_arrived, this, [&](const QString &line) { lines << line; });
    for (const QString &edit : edits) {
        if (edit == QLatin1String("clear"))
            pane.clear();
        else if (edit == QLatin1String("look"))
            QCoreApplication::processEvents();
        else
            pane.append(edit.mid(1));
    }
    QCOMPARE(lines, reported);
}

QTEST_MAIN(LogPaneWatcherTest)
#include "test_log_pane_watcher.moc"
