// The watcher that hands the log pane's lines to the run log and the tour:
// every line that reached the pane, once and in order, also when the pane was
// cleared before the watcher looked (the window clears it as a unit turns
// ready, right after the line that told of the unit).

#include "app/log_pane_watcher.h"

#include <QTextEdit>
#include <QtTest>

class LogPaneWatcherTest : public QObject {
    Q_OBJECT

private slots:
    void every_line_once_data()
    {
        QTest::addColumn<QStringList>("edits");   // a line to append, or "<clear>"
        QTest::addColumn<QStringList>("reported");
        QTest::newRow("appended") << QStringList{"a", "b"} << QStringList{"a", "b"};
        QTest::newRow("cleared before the watcher looked")
            << QStringList{"a", "b", "<clear>", "c"} << QStringList{"a", "b", "c"};
        QTest::newRow("cleared twice") << QStringList{"a", "<clear>", "b", "<clear>", "c"}
                                       << QStringList{"a", "b", "c"};
        QTest::newRow("cleared at the end") << QStringList{"a", "<clear>"} << QStringList{"a"};
    }

    void every_line_once()
    {
        QFETCH(QStringList, edits);
        QFETCH(QStringList, reported);
        QTextEdit pane;
        LogPaneWatcher watcher(pane.document());
        QStringList lines;
        connect(&watcher, &LogPaneWatcher::line_arrived, this, [&lines](const QString &line) { lines << line; });

        // All edits in one go, as queued signals from the worker arrive together.
        for (const QString &edit : edits) {
            if (edit == QStringLiteral("<clear>"))
                pane.clear();
            else
                pane.append(edit);
        }
        QCoreApplication::processEvents();
        QCOMPARE(lines, reported);

        // Looking again reports nothing new; a later line comes alone.
        pane.append(QStringLiteral("later"));
        QCoreApplication::processEvents();
        QCOMPARE(lines, reported + QStringList{QStringLiteral("later")});
    }
};

QTEST_MAIN(LogPaneWatcherTest)
#include "test_log_pane_watcher.moc"
