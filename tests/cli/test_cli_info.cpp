// `velandrix-cli info` against every simulated device: the detection line and
// the identification, in text and in JSON, from the query alone; the device is
// sent nothing else and keeps its mode and flash.

#include "cli_expectations.h"
#include "cli_process.h"

#include "tests/e2e/persisted_state.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace cli;

namespace {

// Builds the seven lines info prints for one unit, in the order expected: the detection line, then
// mode, bootloader, firmware, a fixed type, revision and serial.
QStringList identification(const char *detection, const char *mode, const char *bootloader, const char *firmware,
                           int revision, const char *serial)
{
    return {QString::fromUtf8(detection),
            QStringLiteral("mode: %1").arg(QLatin1String(mode)),
            QStringLiteral("bootloader: %1").arg(QLatin1String(bootloader)),
            QStringLiteral("firmware: %1").arg(QLatin1String(firmware)),
            QStringLiteral("type: 0x4D31"),
            QStringLiteral("revision: %1").arg(revision),
            QStringLiteral("serial: %1").arg(QLatin1String(serial))};
}

// The serial expected when a scenario has no serial= option, which is every row but the first.
const char *const kDefaultSerial = "4B45535400000001";

} // namespace

class CliInfoTest : public QObject
{
    Q_OBJECT

private slots:
    void info_against_each_device_data();
    void info_against_each_device();
    void info_in_json();
    void ends_on_the_inaccessible_line();
    void no_such_serial_names_it_and_the_others_data();
    void no_such_serial_names_it_and_the_others();
    void tells_a_terminal_what_it_waits_for_data();
    void tells_a_terminal_what_it_waits_for();
};

// Each row has a simulator scenario, the exact standard output lines and the exit code.
void CliInfoTest::info_against_each_device_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("exit_code");

    // An application that would be asked to switch is only asked who it is.
    QTest::newRow("application 1.3")
        << "app-1.3,serial=0123456789ABCDEF,rev=5"
        << identification("Velandrix Kest I rev5 détecté (firmware v1.3)", "application", "1.3", "1.3", 5,
                          "0123456789ABCDEF")
        << 0;
    // Firmware 1.2 is reported beside bootloader 1.3. With no rev= in the scenario, revision 2
    // appears in both the detection line and the revision line.
    QTest::newRow("application 1.2, never probed")
        << "app-1.2"
        << identification("Velandrix Kest I rev2 détecté (firmware v1.2)", "application", "1.3", "1.2", 2,
                          kDefaultSerial)
        << 0;
    QTest::newRow("in update mode")
        << "bootloader"
        << identification("Velandrix Kest I rev2 détecté (firmware v1.3)", "update", "1.3", "1.3", 2, kDefaultSerial)
        << 0;
    // A blank unit is identified in update mode, with firmware v0.0 in both the detection line and
    // the firmware line.
    QTest::newRow("blank, 0xFFFF shown as 0.0")
        << "blank"
        << identification("Velandrix Kest I rev2 détecté (firmware v0.0)", "update", "1.3", "0.0", 2, kDefaultSerial)
        << 0;
    QTest::newRow("current firmware")
        << "current"
        << identification("Velandrix Kest I rev2 détecté (firmware v1.4)", "application", "1.3", "1.4", 2,
                          kDefaultSerial)
        << 0;
    QTest::newRow("newer firmware")
        << "newer"
        << identification("Velandrix Kest I rev2 détecté (firmware v1.5)", "application", "1.3", "1.5", 2,
                          kDefaultSerial)
        << 0;
    // An older bootloader, 1.2, is still shown and identified with exit 0.
    QTest::newRow("unsupported bootloader, still identified")
        << "bootloader-1.2"
        << identification("Velandrix Kest I rev2 détecté (firmware v1.3)", "application", "1.2", "1.3", 2,
                          kDefaultSerial)
        << 0;
    QTest::newRow("another device") << "other" << QStringList{} << 4;
}

void CliInfoTest::info_against_each_device()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, lines);
    QFETCH(int, exit_code);

    QTemporaryDir dir;
    // State and trace live in a fresh temporary folder, so each row starts from its own scenario
    // and can be inspected after the run.
    const QString state = dir.filePath(QStringLiteral("kest1.state"));
    const QString trace = dir.filePath(QStringLiteral("trace"));
    const Run run = run_cli({QStringLiteral("info")}, {scenario, state, trace});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.lines, lines);
    QCOMPARE(run.exit_code, exit_code);

    QString problem;
    // Output alone is not enough: the trace must show that only queries were written to the
    // device.
    QVERIFY2(only_queries_written(trace, &problem), qPrintable(problem));
    // kept_as_it_came compares the saved state with the scenario, so a change of mode or flash
    // fails the row.
    QVERIFY2(e2e::kept_as_it_came(state, scenario, &problem), qPrintable(problem));
}

void CliInfoTest::info_in_json()
{
    QList<QJsonObject> objects;
    run_in_json({QStringLiteral("info"), QStringLiteral("--json")},
                QStringLiteral("bootloader,serial=00112233445566FF,rev=7"), 3, &objects);
    // run_in_json reports through QTest's failure state; returning here avoids reading objects[1]
    // from a short or empty list.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(json_logs(objects), QStringList{QString::fromUtf8("Velandrix Kest I rev7 détecté (firmware v1.3)")});
    const QJsonObject expected = json_identification("update", "1.3", 7, "00112233445566FF");
    // The device field must equal json_identification for update mode, bootloader 1.3, revision 7
    // and the scenario's serial.
    QCOMPARE(objects[1].value(QStringLiteral("device")).toObject(), expected);
    QCOMPARE(json_result(objects), QStringLiteral("identified"));
}

// The line that says why the Kest I could not be opened is the last word:
// no "none found" after it, and still exit 3.
void CliInfoTest::ends_on_the_inaccessible_line()
{
    const Run run = run_cli({QStringLiteral("info"), QStringLiteral("--wait"), QStringLiteral("0.5")},
                            {QStringLiteral("app-1.3,no-access")});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.exit_code, 3);
    QCOMPARE(run.lines, QStringList{QString::fromUtf8(kInaccessible)});
    QCOMPARE(run.errors, QString());
}

void CliInfoTest::no_such_serial_names_it_and_the_others_data()
{
    QTest::addColumn<QString>("bench");
    QTest::addColumn<QString>("note");

    // Every row's note starts with this sentence. It shows the serial in uppercase, while the
    // command is given it in lowercase.
    const QString none = QString::fromUtf8("velandrix-cli: aucun Velandrix Kest I de numéro de série "
                                           "00000000000000FF trouvé en 0.5 s");
    // An empty bench means nothing is plugged in, so the note is only the base sentence and a
    // newline.
    QTest::newRow("nothing plugged in") << QString() << none + "\n";
    // One unit with the default serial, which differs from the one asked for, so the note uses the
    // singular wording.
    QTest::newRow("one other") << "app-1.3" << none + QString::fromUtf8(" ; 1 autre Velandrix Kest I est branché "
                                                                        "(numéros de série : velandrix-cli list)\n");
    // Neither unit has the wanted serial, so the note uses the plural count of 2.
    QTest::newRow("two others")
        << "bootloader;app-1.3,serial=00000000000000FE"
        << none + QString::fromUtf8(" ; 2 autres Velandrix Kest I sont branchés (numéros de série : velandrix-cli "
                                    "list)\n");
}

void CliInfoTest::no_such_serial_names_it_and_the_others()
{
    QFETCH(QString, bench);
    QFETCH(QString, note);
    const Run run = run_cli({"info", "--serial", "00000000000000ff", "--wait", "0.5"}, {bench});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    // Every row expects exit 3, empty standard output, and standard error equal to the note
    // exactly.
    QCOMPARE(run.exit_code, 3);
    QCOMPARE(run.lines, QStringList());
    QCOMPARE(run.errors, note);
}

void CliInfoTest::tells_a_terminal_what_it_waits_for_data()
{
    // choice holds the extra arguments. waits_for must already show at the prompt, and none_found
    // must show only in the full output.
    QTest::addColumn<QStringList>("choice");
    QTest::addColumn<QByteArray>("waits_for");
    QTest::addColumn<QByteArray>("none_found");

    QTest::newRow("the one Kest I") << QStringList{} << QByteArray("attente d'un Velandrix Kest I, 1 s au plus")
                                    << QByteArray("aucun Velandrix Kest I trouvé en 1 s");
    QTest::newRow("by serial") << QStringList{"--serial", "00000000000000FF"}
                               << QByteArray("attente du Velandrix Kest I de numéro de série 00000000000000FF, "
                                             "1 s au plus")
                               << QByteArray("aucun Velandrix Kest I de numéro de série 00000000000000FF trouvé "
                                             "en 1 s");
}

// At once, before the wait runs out; off a terminal, only the end is told
// (see no_such_serial_names_it_and_the_others).
void CliInfoTest::tells_a_terminal_what_it_waits_for()
{
    QFETCH(QStringList, choice);
    QFETCH(QByteArray, waits_for);
    QFETCH(QByteArray, none_found);
    const TerminalRun terminal =
        run_on_terminal(QStringList{"info", "--wait", "1"} + choice, {QString()}, "au plus", QByteArray());
    // Skips rather than fails when no terminal can be given to the command.
    if (!terminal.possible)
        QSKIP("no script(1) to give the command a terminal");
    QVERIFY2(terminal.shown_at_prompt.contains(waits_for), terminal.shown_at_prompt.constData());
    // The waiting message must be out before the none-found message; the none-found message must
    // then appear in the full output, with exit 3.
    QVERIFY2(!terminal.shown_at_prompt.contains(none_found), terminal.shown_at_prompt.constData());
    QVERIFY2(terminal.shown.contains(none_found), terminal.shown.constData());
    QCOMPARE(terminal.exit_code, 3);
}

QTEST_GUILESS_MAIN(CliInfoTest)
#include "test_cli_info.moc"
