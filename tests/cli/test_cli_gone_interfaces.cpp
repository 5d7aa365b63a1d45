// Windows lists the interfaces of every Kest I it has seen, connected or not:
// the unit on another port last week, an earlier instance of update mode.
// Beside such interfaces, before, between and after the units plugged in,
// every command behaves as if they were not there: nothing counted, nothing
// told.

#include "cli_expectations.h"
#include "cli_process.h"

#include <QtTest>

using namespace cli;

namespace {

// A Kest I plugged in here before and gone since.
const QString kGone = QStringLiteral("app-1.3,gone");
// kA and kB are the serials of the two plugged-in units; present_in and update_all compare against
// these constants, so each device description must carry exactly these serials.
const QString kA = QStringLiteral("000000000000000A");
const QString kB = QStringLiteral("000000000000000B");

// `layout`: g for an interface whose device is gone, A in update mode and B
// up to date, plugged in.
QString bench_of(const QString &layout)
{
    // For example, "g A" becomes kGone, then "bootloader,restart=20,serial=" followed by kA. Any
    // item other than g or A, not only B, becomes the up-to-date unit with serial kB.
    QStringList devices;
    for (const QString &item : layout.split(' '))
        devices << (item == QLatin1String("g") ? kGone
                    : item == QLatin1String("A") ? QStringLiteral("bootloader,restart=20,serial=") + kA
                                                 : QStringLiteral("current,serial=") + kB);
    // The descriptions are joined with ';' in layout order and passed to run_cli as its single
    // simulator argument.
    return devices.join(';');
}

// Mirrors bench_of: it gives the serials a command should report, in layout order, with every g
// dropped. "g A g B g" gives [kA, kB], and "g g" gives an empty list, which every test reads as no
// unit present.
QStringList present_in(const QString &layout)
{
    QStringList serials;
    for (const QString &item : layout.split(' ')) {
        // This uses the same test as bench_of's first choice, and any other item maps to kB just
        // as bench_of does, so the two stay in step.
        if (item != QLatin1String("g"))
            serials << (item == QLatin1String("A") ? kA : kB);
    }
    return serials;
}

// Shared rows for all four slots: gone interfaces before, after or between the present units, and
// one row where no unit is present.
void layouts()
{
    QTest::addColumn<QString>("layout");
    QTest::newRow("gone before one") << "g A";
    QTest::newRow("gone after one") << "B g";
    QTest::newRow("gone before, between and after two") << "g A g B g";
    // With only gone interfaces, every test expects the outcome for no device: exit 3 or a
    // "no-device" result.
    QTest::newRow("only gone") << "g g";
}

// Nothing on standard output or error that speaks of a unit that may not be used.
bool nothing_told(const Run &run)
{
    // Output lines and standard error are joined into one text, so either phrase in either stream
    // fails the check.
    const QString all = run.lines.join('\n') + run.errors;
    return !all.contains(QString::fromUtf8("inaccessible")) && !all.contains(QString::fromUtf8("autre programme"));
}

} // namespace

class CliGoneInterfacesTest : public QObject
{
    Q_OBJECT

private slots:
    void list_data() { layouts(); }
    void list();
    void list_in_json_data() { layouts(); }
    void list_in_json();
    void info_choice_data() { layouts(); }
    void info_choice();
    void update_all_data() { layouts(); }
    void update_all();
};

void CliGoneInterfacesTest::list()
{
    QFETCH(QString, layout);
    const QStringList present = present_in(layout);
    // The bench string is the only simulator argument, so the gone interfaces are listed by the
    // system alongside the plugged-in units.
    const Run run = run_cli({QStringLiteral("list"), QStringLiteral("--wait"), QStringLiteral("1")}, {bench_of(layout)});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    // Exit 3 is expected only when no unit is present; gone interfaces must not change the
    // outcome.
    QCOMPARE(run.exit_code, present.isEmpty() ? 3 : 0);
    // There must be one line per present unit, each ending in "serial: " plus its serial, in
    // layout order. A gone interface printed as a line would break both the count and the order.
    QCOMPARE(run.lines.size(), present.size());
    for (int i = 0; i < present.size(); ++i)
        QVERIFY2(run.lines[i].endsWith(QStringLiteral("serial: ") + present[i]), qPrintable(run.lines[i]));
    QVERIFY2(nothing_told(run), qPrintable(run.lines.join('\n') + run.errors));
}

void CliGoneInterfacesTest::list_in_json()
{
    QFETCH(QString, layout);
    const QStringList present = present_in(layout);
    const Run run = run_cli({QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--wait"), QStringLiteral("1")},
                            {bench_of(layout)});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QString problem;
    // json_objects parses each output line and records any parse failure in problem; well_formed
    // then checks the whole sequence.
    const QList<QJsonObject> objects = json_objects(run.lines, &problem);
    QVERIFY2(well_formed(objects, &problem), qPrintable(problem));
    QStringList units;
    // Only objects with a "device" key count as units. Their "unit" values, in output order, must
    // equal present exactly, so a listed gone interface would add an entry.
    for (const QJsonObject &object : objects) {
        if (object.contains(QStringLiteral("device")))
            units << object.value(QStringLiteral("unit")).toString();
    }
    QCOMPARE(units, present);
    QCOMPARE(json_result(objects), present.isEmpty() ? QStringLiteral("no-device") : QStringLiteral("listed"));
    QVERIFY2(nothing_told(run), qPrintable(run.lines.join('\n') + run.errors));
}

// info takes the only Kest I there, and refuses to guess among several.
void CliGoneInterfacesTest::info_choice()
{
    QFETCH(QString, layout);
    const QStringList present = present_in(layout);
    const Run run = run_cli({QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--wait"), QStringLiteral("1")},
                            {bench_of(layout)});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QString problem;
    const QList<QJsonObject> objects = json_objects(run.lines, &problem);
    QVERIFY2(well_formed(objects, &problem), qPrintable(problem));
    // There are three cases by present count: one ("g A", "B g"), none ("g g"), or several ("g A g
    // B g").
    if (present.size() == 1) {
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(json_result(objects), QStringLiteral("identified"));
        // The serial in the second object's device field must be the single present unit's, so a
        // gone interface is never chosen in its place.
        QCOMPARE(objects[1].value(QStringLiteral("device"))[QStringLiteral("serial")].toString(), present[0]);
    } else if (present.isEmpty()) {
        QCOMPARE(run.exit_code, 3);
        QCOMPARE(json_result(objects), QStringLiteral("no-device"));
        // With no unit present there are no log objects, so no detection line comes from the gone
        // interfaces.
        QVERIFY2(json_logs(objects).isEmpty(), qPrintable(run.lines.join('\n')));
    } else {
        QCOMPARE(json_result(objects), QStringLiteral("not-chosen"));
        // The count in the message must be present.size(), e.g. 2 for "g A g B g", where counting
        // every interface would give 5.
        QVERIFY2(run.errors.contains(QString::fromUtf8("%1 Velandrix Kest I trouvés").arg(present.size())),
                 qPrintable(run.errors));
    }
    QVERIFY2(nothing_told(run), qPrintable(run.lines.join('\n') + run.errors));
}

void CliGoneInterfacesTest::update_all()
{
    QFETCH(QString, layout);
    const QStringList present = present_in(layout);
    // A unit's restarts take longer than a short wait on a loaded machine.
    QStringList arguments{QStringLiteral("update"), QStringLiteral("--all"), QStringLiteral("--yes"), QStringLiteral("--json")};
    // Only the all-gone layout gets a one-second wait. With units present, no --wait is passed.
    if (present.isEmpty())
        arguments << QStringLiteral("--wait") << QStringLiteral("1");
    const Run run = run_cli(arguments, {bench_of(layout)});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QString problem;
    const QList<QJsonObject> objects = json_objects(run.lines, &problem);
    // Here the output only has to parse; unlike the other tests, well_formed is not checked.
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QMap<QString, QString> results;
    for (const QJsonObject &object : objects) {
        // Objects with both keys are per-unit results keyed by serial, so a repeated serial keeps
        // only its last result.
        if (object.contains(QStringLiteral("result")) && object.contains(QStringLiteral("serial")))
            results.insert(object.value(QStringLiteral("serial")).toString(),
                           object.value(QStringLiteral("result")).toString());
    }
    QMap<QString, QString> expected;
    for (const QString &serial : present)
        expected.insert(serial, serial == kA ? QStringLiteral("updated") : QStringLiteral("up-to-date"));
    QVERIFY2(results == expected, qPrintable(run.lines.join('\n') + run.errors));
    QCOMPARE(run.exit_code, present.isEmpty() ? 3 : 0);
    if (!present.isEmpty()) {
        QJsonObject counted;
        // Counts units per result name. For "g A g B g" this gives {"updated":1,"up-to-date":1},
        // and the last object's "summary" must equal it.
        for (const QString &result : expected)
            counted.insert(result, counted.value(result).toInt() + 1);
        QCOMPARE(objects.last().value(QStringLiteral("summary")).toObject(), counted);
    }
    QVERIFY2(nothing_told(run), qPrintable(run.lines.join('\n') + run.errors));
}

QTEST_GUILESS_MAIN(CliGoneInterfacesTest)
#include "test_cli_gone_interfaces.moc"
