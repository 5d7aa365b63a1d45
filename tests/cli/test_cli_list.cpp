// `velandrix-cli list` against several simulated units on one bus: one line
// per unit with its identification and its serial, a unit that may not be
// opened listed as such, every unit sent the query alone, and exit 3 when
// none came within the wait.

#include "cli_expectations.h"
#include "cli_process.h"

#include "tests/e2e/persisted_state.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace cli;

namespace {

// The prefix every listed line must start with. A line holds the unit's path up to the first
// two-space gap, then the identification.
const char *const kPathStart = "\\\\?\\hid#vid_04d8&pid_003c#";

// Builds the text expected after the path on one unit's line. Only mode, firmware and serial
// change from unit to unit. For example, ("update", "1.3", "000000000000000A") gives "mode: update
// bootloader: 1.3  firmware: 1.3  type: 0x4D31  revision: 2  serial: 000000000000000A".
QString identification(const char *mode, const char *firmware, const char *serial)
{
    return QStringLiteral("mode: %1  bootloader: 1.3  firmware: %2  type: 0x4D31  revision: 2  serial: %3")
        .arg(QLatin1String(mode), QLatin1String(firmware), QLatin1String(serial));
}

} // namespace

class CliListTest : public QObject
{
    Q_OBJECT

private slots:
    void lists_every_unit_data();
    void lists_every_unit();
    void lists_in_json();
    void no_unit_within_the_wait();
};

// Each row pairs the simulator scenarios with the text expected after each line's path, in the
// same order, so the i-th expectation belongs to the i-th scenario. A "no-access" unit is expected
// to show kInaccessible in place of its identification.
void CliListTest::lists_every_unit_data()
{
    QTest::addColumn<QStringList>("scenarios");
    QTest::addColumn<QStringList>("after_path");

    QTest::newRow("update mode, 1.3, 1.4")
        << QStringList{"bootloader,serial=000000000000000A", "app-1.3,serial=000000000000000B",
                       "current,serial=000000000000000C"}
        << QStringList{identification("update", "1.3", "000000000000000A"),
                       identification("application", "1.3", "000000000000000B"),
                       identification("application", "1.4", "000000000000000C")};
    QTest::newRow("one that may not be opened")
        << QStringList{"app-1.3,no-access", "app-1.2,serial=0123456789ABCDEF"}
        << QStringList{QString::fromUtf8(kInaccessible), identification("application", "1.2", "0123456789ABCDEF")};
    // A "blank" unit is expected in update mode with firmware 0.0 and the serial given in the row.
    QTest::newRow("one unit") << QStringList{"blank"}
                              << QStringList{identification("update", "0.0", "4B45535400000001")};
}

void CliListTest::lists_every_unit()
{
    QFETCH(QStringList, scenarios);
    QFETCH(QStringList, after_path);

    // The temporary folder receives each unit's state file and the trace, and is removed only when
    // the test returns, after the checks below have read them.
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace"));
    // The scenarios go in as one string joined with ';', beside the folder and the trace path.
    const Run run = run_cli({QStringLiteral("list")}, {scenarios.join(';'), dir.path(), trace});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.exit_code, 0);
    QCOMPARE(run.lines.size(), after_path.size());
    QSet<QString> paths;
    for (int i = 0; i < run.lines.size(); ++i) {
        const QString &line = run.lines[i];
        // For "PATH  mode: ...", left(separator) is the path and mid(separator + 2) the
        // identification. Requiring separator > 0 rejects a line with no gap (-1) and one that
        // starts with the gap.
        const int separator = line.indexOf(QStringLiteral("  "));
        QVERIFY2(line.startsWith(QLatin1String(kPathStart)) && separator > 0, qPrintable(line));
        paths.insert(line.left(separator));
        QCOMPARE(line.mid(separator + 2), after_path[i]);
    }
    // The set keeps one copy of equal paths, so equal sizes mean no two units were listed under
    // the same path.
    QCOMPARE(paths.size(), run.lines.size());

    // The query and nothing else, to every unit; each keeps its mode and flash.
    QString problem;
    QVERIFY2(only_queries_written(trace, &problem), qPrintable(problem));
    for (int i = 0; i < scenarios.size(); ++i) {
        // State files are numbered from 1 in scenario order, so scenarios[0] is checked against
        // kest-1.state.
        const QString state = QDir(dir.path()).filePath(QStringLiteral("kest-%1.state").arg(i + 1));
        QVERIFY2(e2e::kept_as_it_came(state, scenarios[i], &problem), qPrintable(problem));
    }
}

void CliListTest::lists_in_json()
{
    QList<QJsonObject> objects;
    run_in_json({QStringLiteral("list"), QStringLiteral("--json")},
                QStringLiteral("bootloader,serial=00112233445566FF,rev=7;current,no-access"), 3, &objects);
    // run_in_json reports its own failures through QTest. Returning here keeps objects[0] and
    // objects[1] from being read after such a failure.
    if (QTest::currentTestFailed())
        return;
    // A unit is labelled by its serial, or, without one it may show, its path.
    QCOMPARE(objects[0].value(QStringLiteral("unit")).toString(), QStringLiteral("00112233445566FF"));
    QCOMPARE(objects[1].value(QStringLiteral("unit")), objects[1].value(QStringLiteral("device"))[QStringLiteral("path")]);
    QJsonObject first = objects[0].value(QStringLiteral("device")).toObject();
    // take() removes the path from the copy. Only its prefix is checked, and the rest of the
    // object is compared whole.
    QVERIFY(first.take(QStringLiteral("path")).toString().startsWith(QLatin1String(kPathStart)));
    const QJsonObject expected = json_identification("update", "1.3", 7, "00112233445566FF");
    QCOMPARE(first, expected);
    QJsonObject second = objects[1].value(QStringLiteral("device")).toObject();
    QVERIFY(second.take(QStringLiteral("path")).toString().startsWith(QLatin1String(kPathStart)));
    // The unit that may not be opened carries nothing but its path and the kInaccessible text,
    // with no identification fields.
    QCOMPARE(second, (QJsonObject{{QStringLiteral("inaccessible"), QString::fromUtf8(kInaccessible)}}));
    QCOMPARE(json_result(objects), QStringLiteral("listed"));
}

void CliListTest::no_unit_within_the_wait()
{
    // An empty scenario string, so no unit appears during the 0.3 s wait.
    const Run run = run_cli({QStringLiteral("list"), QStringLiteral("--wait"), QStringLiteral("0.3")},
                            {QString()});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.exit_code, 3);
    QVERIFY(run.lines.isEmpty());
    QCOMPARE(run.errors, QString::fromUtf8("velandrix-cli: aucun Velandrix Kest I trouvé en 0.3 s\n"));
    // The wait must really run out. An exit 3 before 300 ms fails here even with the right
    // message.
    QVERIFY2(run.elapsed_ms >= 300, qPrintable(QString::number(run.elapsed_ms)));
}

QTEST_GUILESS_MAIN(CliListTest)
#include "test_cli_list.moc"
