// The run log's guard against lines that come again and again: what it
// writes for a line, or a group of lines, repeated.

#include "app/log/repeated_lines.h"

#include <QtTest>

class RepeatedLinesTest : public QObject {
    Q_OBJECT

private slots:
    void what_is_written_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("written");
        const QString none = QStringLiteral("device NOT FOUND");
        QTest::newRow("different lines") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"};
        QTest::newRow("one line again and again")
            << QStringList{none, none, none, none, QStringLiteral("device opened")}
            << QStringList{none, QStringLiteral("(the line above, 3 more times)"), QStringLiteral("device opened")};
        QTest::newRow("once again") << QStringList{"a", "a", "b"}
                                    << QStringList{"a", QStringLiteral("(the line above, 1 more times)"), "b"};
        // The three lines of a search that finds a node it may not open, once a second.
        QStringList round{"Found device x", "    Can't to open device x", none};
        QTest::newRow("a group again and again")
            << round + round + round + round + QStringList{"end"}
            << round + round + QStringList{QStringLiteral("(the 3 lines above, again and again: 6 more lines)"), "end"};
        QTest::newRow("a group broken off")
            << round + round + QStringList{"Found device x", "other"}
            << round + round + QStringList{QStringLiteral("(the 3 lines above, again and again: 1 more lines)"), "other"};
        QTest::newRow("repeats up to the end") << QStringList{"a", "a", "a"}
                                                << QStringList{"a", QStringLiteral("(the line above, 2 more times)")};
    }

    void what_is_written()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, written);
        RepeatedLines repeats;
        QStringList out;
        for (const QString &line : lines)
            out += repeats.take(line);
        out += repeats.flush();
        QCOMPARE(out, written);
    }

    // A day of an idle search writes a few lines.
    void a_long_idle_run_stays_small()
    {
        RepeatedLines repeats;
        int written = 0;
        for (int second = 0; second < 86400; ++second)
            written += repeats.take(QStringLiteral("device NOT FOUND")).size();
        QCOMPARE(written, 1);
        QCOMPARE(repeats.flush(), QStringList{QStringLiteral("(the line above, 86399 more times)")});
    }
};

QTEST_GUILESS_MAIN(RepeatedLinesTest)
#include "test_repeated_lines.moc"
