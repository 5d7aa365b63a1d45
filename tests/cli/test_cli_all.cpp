// `update --all` against a bench of simulated Kest I: every unit updated at
// the same time, each line and result marked with its serial, a summary, the
// worst result as the exit code; a unit that failed is finished on its own
// afterwards; Ctrl-C stops every unit at once.

#include "cli_expectations.h"
#include "cli_process.h"

#include "tests/e2e/persisted_state.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using namespace cli;

namespace {

// Two units in update mode (the first unplugged during its writes), one at
// 1.3 that switches, one up to date.
const QStringList kBench = {"bootloader,serial=000000000000000A,unplug=program@0x4000",
                            "bootloader,serial=000000000000000B", "app-1.3,serial=000000000000000C",
                            "current,serial=000000000000000D"};
// Serials in kBench order, so kSerials[i] names the unit whose state file is state_of(dir, i);
// benches with fewer units use only the first entries.
const QStringList kSerials = {"000000000000000A", "000000000000000B", "000000000000000C", "000000000000000D"};
// --yes is always passed, because without a terminal an update that would have to ask is refused
// as a usage error (see the command-line test).
const QStringList kUpdateAll = {"update", "--all", "--yes"};
// Upper bound, in milliseconds, from SIGINT to the process being gone; checked only on the JSON
// row of interrupted_then_finished.
constexpr qint64 kLongestExitMs = 500;

// Unit indices count from 0 but state files from 1: unit 0 reads back from kest-1.state, unit 3
// from kest-4.state, inside the folder given to the run.
QString state_of(const QTemporaryDir &dir, int unit)
{
    return QDir(dir.path()).filePath(QStringLiteral("kest-%1.state").arg(unit + 1));
}

// The unit's results as the run reported them, by serial.
QMap<QString, QString> json_results(const QList<QJsonObject> &objects)
{
    // Only objects carrying both "result" and "serial" count; progress and log objects are
    // skipped. QMap::insert overwrites, so a second result for the same serial would replace the
    // first.
    QMap<QString, QString> results;
    for (const QJsonObject &object : objects) {
        if (object.contains(QStringLiteral("result")) && object.contains(QStringLiteral("serial")))
            results.insert(object.value(QStringLiteral("serial")).toString(),
                           object.value(QStringLiteral("result")).toString());
    }
    return results;
}

} // namespace

// Each private slot is one Qt Test case; a slot ending in _data supplies the rows that the slot of
// the same name runs once each.
class CliAllTest : public QObject
{
    Q_OBJECT

private slots:
    void every_unit_at_once_data();
    void every_unit_at_once();
    void asked_once_with_a_row_per_unit_on_a_terminal();
    void interrupted_then_finished_data();
    void interrupted_then_finished();
    void units_run_at_the_same_time();
    void units_without_serial_are_told_apart();
    void a_unit_that_may_not_be_opened();
    void nothing_plugged_in();
    void units_that_need_nothing_data();
    void units_that_need_nothing();
};

// Same checks twice: once reading JSON objects, once reading the French text lines.
void CliAllTest::every_unit_at_once_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("json") << true;
    QTest::newRow("text") << false;
}

void CliAllTest::every_unit_at_once()
{
    QFETCH(bool, json);
    QTemporaryDir dir;
    const QString simulator = kBench.join(';');
    // The bench spec is the four unit descriptions joined by ';', and dir receives each unit's
    // state file. Exit 1 is expected because unit A, unplugged during its writes, fails, and the
    // worst result sets the code.
    const Run run = run_cli(json ? kUpdateAll + QStringList{"--json"} : kUpdateAll, {simulator, dir.path()});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.exit_code, 1);

    const QMap<QString, QString> expected{{kSerials[0], "failed"},
                                          {kSerials[1], "updated"},
                                          {kSerials[2], "updated"},
                                          {kSerials[3], "up-to-date"}};
    if (json) {
        QString problem;
        const QList<QJsonObject> objects = json_objects(run.lines, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(json_results(objects), expected);
        // Every object but the summary says whose it is.
        for (int i = 0; i + 1 < objects.size(); ++i)
            QVERIFY2(kSerials.contains(objects[i].value(QStringLiteral("serial")).toString()),
                     qPrintable(run.lines[i]));
        const QJsonObject summary = objects.last();
        QCOMPARE(summary.value(QStringLiteral("result")).toString(), QStringLiteral("failed"));
        QCOMPARE(summary.value(QStringLiteral("summary")).toObject(),
                 (QJsonObject{{"failed", 1}, {"updated", 2}, {"up-to-date", 1}}));
    } else {
        // With the four serials the pattern is ^(000000000000000A|…|000000000000000D): , so every
        // line but the closing summary must start with a serial and ": ".
        const QRegularExpression marked(QStringLiteral("^(%1): ").arg(kSerials.join('|')));
        for (int i = 0; i + 1 < run.lines.size(); ++i)
            QVERIFY2(marked.match(run.lines[i]).hasMatch(), qPrintable(run.lines[i]));
        // Unit 0 is the unplugged one, unit 3 was already current, units 1 and 2 are updated.
        for (int unit = 0; unit < 4; ++unit) {
            const QString result = unit == 0   ? QString::fromUtf8("échec de la mise à jour")
                                   : unit == 3 ? QString::fromUtf8("déjà à jour")
                                               : QString::fromUtf8("mis à jour");
            QVERIFY2(run.lines.contains(kSerials[unit] + ": " + result), qPrintable(run.lines.join('\n')));
        }
        QCOMPARE(run.lines.last(),
                 QString::fromUtf8("4 Velandrix Kest I : 2 mis à jour, 1 déjà à jour, 1 échec de la mise à jour"));
        // The failed unit is told how to be finished on its own.
        QVERIFY2(run.errors.contains(QString::fromUtf8("velandrix-cli: 000000000000000A: la mise à jour a échoué ; "
                                                       "le Velandrix reste en mode de mise à jour et « velandrix-cli "
                                                       "update --serial 000000000000000A » la reprendra")),
                 qPrintable(run.errors));
    }

    // B and C now hold the installed image, D is untouched, and A, cut off mid-write, does not.
    QString problem;
    for (int unit : {1, 2})
        QVERIFY2(e2e::holds_installed_image(state_of(dir, unit), &problem), qPrintable(problem));
    QVERIFY2(e2e::kept_as_it_came(state_of(dir, 3), kBench[3], &problem), qPrintable(problem));
    QVERIFY(!e2e::holds_installed_image(state_of(dir, 0), &problem));

    // Plugged in again, the failed unit is finished on its own; the others keep their flash.
    QStringList fixed = kBench;
    // Same unit A without unplug=, standing for the unit plugged in again, so the resumed write
    // can complete.
    fixed[0] = QStringLiteral("bootloader,serial=000000000000000A");
    // Only A is named, by --serial, and the same dir is reused, so the state left by the first run
    // is what this run starts from.
    const Run second = run_cli({"update", "--yes", "--serial", kSerials[0]}, {fixed.join(';'), dir.path()});
    QVERIFY2(second.problem.isEmpty(), qPrintable(second.problem + second.errors));
    QCOMPARE(second.exit_code, 0);
    // Units 0 to 2 now all hold the image, showing the second run did not disturb B and C.
    for (int unit = 0; unit < 3; ++unit)
        QVERIFY2(e2e::holds_installed_image(state_of(dir, unit), &problem), qPrintable(problem));
    QVERIFY2(e2e::kept_as_it_came(state_of(dir, 3), kBench[3], &problem), qPrintable(problem));
}

void CliAllTest::asked_once_with_a_row_per_unit_on_a_terminal()
{
    QTemporaryDir dir;
    const QString simulator =
        QStringList{"bootloader,serial=000000000000000A,restart=20", "bootloader,serial=000000000000000B,restart=20"}
            .join(';');
    // run_on_terminal types "o\n" once "[o/N]" shows; shown_at_prompt holds what the terminal
    // showed up to that prompt, and shown holds the whole session.
    const TerminalRun terminal = run_on_terminal({"update", "--all"}, {simulator, dir.path()}, "[o/N]", "o\n");
    if (!terminal.possible)
        QSKIP("no script(1) to give the command a terminal");
    QCOMPARE(terminal.exit_code, 0);
    // The units found, then one question for all of them, before anything is written.
    const QByteArray &asked = terminal.shown_at_prompt;
    // One "  mode: update" line per unit (two here) must all come before the single question.
    QVERIFY2(asked.count("  mode: update") == 2 &&
                 asked.indexOf("Voulez-vous effectuer la mise à jour ? [o/N]") > asked.lastIndexOf("  mode: update"),
             asked.constData());
    // Nothing was erased before the answer was given.
    QVERIFY2(!asked.contains("Effacement"), asked.constData());
    QVERIFY2(terminal.shown.count("[o/N]") == 1, terminal.shown.constData());
    // Each unit's row went to its end and stayed as a line.
    for (int unit = 0; unit < 2; ++unit) {
        // A finished row is the serial, a bar of 40 '#', "100 %" and CRLF, e.g. "000000000000000A
        // [########################################] 100 %\r\n"; the line break shows the row was
        // ended rather than redrawn over.
        const QByteArray row = kSerials[unit].toUtf8() + " [" + QByteArray(40, '#') + "] 100 %\r\n";
        QVERIFY2(terminal.shown.contains(row), terminal.shown.constData());
    }
    QString problem;
    for (int unit = 0; unit < 2; ++unit)
        QVERIFY2(e2e::holds_installed_image(state_of(dir, unit), &problem), qPrintable(problem));
}

void CliAllTest::interrupted_then_finished_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("json") << true;
    QTest::newRow("text") << false;
}

void CliAllTest::interrupted_then_finished()
{
    QFETCH(bool, json);
    QTemporaryDir dir;
    // Three units, all already in update mode, so every one of them is writing when the signal
    // arrives.
    const QString simulator = QStringList{"bootloader,usb=fs,serial=000000000000000A",
                                          "bootloader,usb=fs,serial=000000000000000B",
                                          "bootloader,usb=fs,serial=000000000000000C"}
                                  .join(';');
    Device device(simulator, dir.path());
    // The promise of a prompt exit is held once, on the JSON run; the text run shows the words.
    device.timed_exit = json;
    RunningCli running(json ? kUpdateAll + QStringList{"--json"} : kUpdateAll, device);
    // Well into the writes of every unit.
    if (json) {
        // JSON: wait, up to kPatienceMs, for progress to reach 3 * 40 before interrupting; text:
        // wait for each unit's programming line, then 100 ms more.
        QVERIFY(running.wait_for_progress(3 * 40, kPatienceMs));
    } else {
        for (int unit = 0; unit < 3; ++unit)
            QVERIFY(running.wait_for_line(kSerials[unit] + QStringLiteral(": Programmation en cours..."), kPatienceMs));
        QTest::qWait(100);
    }
    // Sends SIGINT and returns how long the process took to exit; a negative value means it did
    // not exit in time and fails the check below.
    const qint64 exit_ms = running.signal_and_time(SIGINT, kPatienceMs);
    const Run run = running.finish();
    QVERIFY2(exit_ms >= 0, qPrintable(run.problem + run.errors));
    if (json)
        QVERIFY2(exit_ms <= kLongestExitMs, qPrintable(QStringLiteral("gone %1 ms after Ctrl-C").arg(exit_ms)));
    // Exit 5 is the interrupted result, the same code a declined confirmation gives.
    QCOMPARE(run.exit_code, 5);
    QString problem;
    if (json) {
        const QList<QJsonObject> objects = json_objects(run.lines, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(json_results(objects), (QMap<QString, QString>{{"000000000000000A", "interrupted"},
                                                                {"000000000000000B", "interrupted"},
                                                                {"000000000000000C", "interrupted"}}));
    } else {
        QVERIFY(!run.lines.isEmpty());
        QCOMPARE(run.lines.last(), QString::fromUtf8("3 Velandrix Kest I : 3 interrompus"));
    }
    // Each unit is told how to be finished on its own.
    for (int unit = 0; unit < 3; ++unit) {
        const QString told = QString::fromUtf8("velandrix-cli: %1: interrompu ; le Velandrix reste en mode de mise à "
                                               "jour et « velandrix-cli update --serial %1 » la reprendra")
                                 .arg(kSerials[unit]);
        QVERIFY2(run.errors.contains(told), qPrintable(run.errors));
    }

    // Same spec and same dir: the units are still in update mode from the interrupted run, and a
    // plain --all run finishes all three with exit 0.
    const Run next = run_cli(kUpdateAll, {simulator, dir.path()});
    QVERIFY2(next.problem.isEmpty(), qPrintable(next.problem + next.errors));
    QCOMPARE(next.exit_code, 0);
    for (int unit = 0; unit < 3; ++unit)
        QVERIFY2(e2e::holds_installed_image(state_of(dir, unit), &problem), qPrintable(problem));
}

void CliAllTest::units_run_at_the_same_time()
{
    QTemporaryDir dir;
    const QString simulator = QStringList{"bootloader,usb=fs,serial=000000000000000A",
                                          "bootloader,usb=fs,serial=000000000000000B",
                                          "bootloader,usb=fs,serial=000000000000000C"}
                                  .join(';');
    const Run run = run_cli(kUpdateAll + QStringList{"--json"}, {simulator, dir.path()});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.exit_code, 0);
    QString problem;
    const QList<QJsonObject> objects = json_objects(run.lines, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Side by side: each unit's erase comes before any unit's restart, as
    // one after the other it never would.
    int last_erase = -1;
    // Starts past the last index so that, with no restart seen, any erase index still compares
    // below it.
    int first_restart = objects.size();
    QSet<QString> erased;
    for (int i = 0; i < objects.size(); ++i) {
        const QString log = objects[i].value(QStringLiteral("log")).toString();
        if (log == QLatin1String("Effacement en cours...")) {
            last_erase = i;
            erased << objects[i].value(QStringLiteral("unit")).toString();
        } else if (log == QLatin1String("Redemarrage en cours...")) {
            first_restart = qMin(first_restart, i);
        }
    }
    // Every unit must have logged its erase, so the ordering check covers all three.
    QCOMPARE(erased, (QSet<QString>{kSerials[0], kSerials[1], kSerials[2]}));
    QVERIFY2(last_erase < first_restart, qPrintable(run.lines.join('\n')));
}

// Two units that show no serial (all 0x00, all 0xFF): each is labelled by
// the path it was found at, on every object of its own, and shows its serial
// as list and info show it.
void CliAllTest::units_without_serial_are_told_apart()
{
    // Only a simulator spec is given, no state folder; these units are read, listed and updated
    // without their state being checked afterwards.
    const Device bench(QStringLiteral("current,serial=0000000000000000;current,serial=FFFFFFFFFFFFFFFF"));
    const Run listed = run_cli({"list", "--json"}, bench);
    QCOMPARE(listed.exit_code, 0);
    QString problem;
    const QList<QJsonObject> list_objects = json_objects(listed.lines, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QMap<QString, QString> path_of;   // by serial, as list shows them
    for (const QJsonObject &object : list_objects) {
        const QJsonObject device = object.value(QStringLiteral("device")).toObject();
        // Objects without a "device" member, such as a closing summary, carry no path and are
        // skipped.
        if (device.isEmpty())
            continue;
        const QString path = device.value(QStringLiteral("path")).toString();
        // With no serial to tell the units apart, list labels each unit by its path.
        QCOMPARE(object.value(QStringLiteral("unit")).toString(), path);
        path_of.insert(device.value(QStringLiteral("serial")).toString(), path);
    }
    // QMap keys come out sorted, so this order is fixed whatever order list used.
    QCOMPARE(path_of.keys(), (QStringList{"0000000000000000", "FFFFFFFFFFFFFFFF"}));
    for (const QString &serial : path_of.keys()) {
        // Each unit is reached by the path list gave, and info must show exactly that unit's
        // serial once.
        const Run info = run_cli({"info", "--json", "--path", path_of.value(serial)}, bench);
        QCOMPARE(info.exit_code, 0);
        const QList<QJsonObject> info_objects = json_objects(info.lines, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QStringList shown;
        for (const QJsonObject &object : info_objects) {
            if (object.contains(QStringLiteral("device")))
                shown << object.value(QStringLiteral("device"))[QStringLiteral("serial")].toString();
        }
        QCOMPARE(shown, QStringList{serial});
    }

    const Run run = run_cli(kUpdateAll + QStringList{"--json"}, bench);
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.exit_code, 0);
    const QList<QJsonObject> objects = json_objects(run.lines, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QMap<QString, QSet<QString>> units_of;   // the labels each serial's objects carry
    QMap<QString, int> results_of;
    // The last object, the summary, is left out; every other object must carry a serial and a unit
    // label.
    for (int i = 0; i + 1 < objects.size(); ++i) {
        const QString serial = objects[i].value(QStringLiteral("serial")).toString();
        units_of[serial] << objects[i].value(QStringLiteral("unit")).toString();
        if (objects[i].contains(QStringLiteral("result")))
            ++results_of[serial];
    }
    // Each serial's objects carry one label only, and it is the path list showed for it.
    QCOMPARE(units_of, (QMap<QString, QSet<QString>>{{"0000000000000000", {path_of.value("0000000000000000")}},
                                                     {"FFFFFFFFFFFFFFFF", {path_of.value("FFFFFFFFFFFFFFFF")}}}));
    QCOMPARE(results_of, (QMap<QString, int>{{"0000000000000000", 1}, {"FFFFFFFFFFFFFFFF", 1}}));
    QVERIFY(objects.last().contains(QStringLiteral("summary")));
}

// Listed but refused its open: told with the permission line, counted as
// absent, while the unit beside it is updated.
void CliAllTest::a_unit_that_may_not_be_opened()
{
    QTemporaryDir dir;
    // The second unit is listed but refuses to be opened; the first is in update mode and gets
    // updated.
    const Run run = run_cli(kUpdateAll + QStringList{"--json"},
                            {QStringLiteral("bootloader,serial=000000000000000A;current,no-access"), dir.path()});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    // Exit 3 is the no-device result, here the worst of updated and no-device; nothing_plugged_in
    // expects the same code.
    QCOMPARE(run.exit_code, 3);
    QString problem;
    const QList<QJsonObject> objects = json_objects(run.lines, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QString refused_path;
    for (const QJsonObject &object : objects) {
        if (object.contains(QStringLiteral("unit")) && object.value(QStringLiteral("result")) == QStringLiteral("no-device"))
            refused_path = object.value(QStringLiteral("unit")).toString();
    }
    // The refused unit has no readable serial, so its "unit" label is its device path, in the
    // \\?\hid# form the simulator reports.
    QVERIFY2(refused_path.startsWith(QLatin1String("\\\\?\\hid#")), qPrintable(run.lines.join('\n')));
    QVERIFY2(run.errors.contains(QStringLiteral("velandrix-cli: ") + refused_path + ": " + kInaccessible),
             qPrintable(run.errors));
    // The refused unit's objects carry an empty serial, so json_results files its result under "".
    QCOMPARE(json_results(objects), (QMap<QString, QString>{{"000000000000000A", "updated"}, {"", "no-device"}}));
    QCOMPARE(objects.last().value(QStringLiteral("summary")).toObject(),
             (QJsonObject{{"updated", 1}, {"no-device", 1}}));
    QCOMPARE(objects.last().value(QStringLiteral("result")).toString(), QStringLiteral("no-device"));
    QVERIFY2(e2e::holds_installed_image(state_of(dir, 0), &problem), qPrintable(problem));
}

void CliAllTest::nothing_plugged_in()
{
    // An empty spec puts no unit on the bus; --wait 0.2 keeps the search short before the run
    // gives up with exit 3.
    const Run run = run_cli(kUpdateAll + QStringList{"--wait", "0.2"}, {QString()});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.exit_code, 3);
}

void CliAllTest::units_that_need_nothing_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("json") << true;
    QTest::newRow("text") << false;
}

// Up to date, or newer than the offer: neither needs anything, and the
// summary keeps them apart beside the unit updated.
void CliAllTest::units_that_need_nothing()
{
    QFETCH(bool, json);
    QTemporaryDir dir;
    // A bootloader unit to update, one already current, and one newer than the offered v1.4.
    const QString simulator = QStringList{"bootloader,serial=000000000000000A,restart=20",
                                          "current,serial=000000000000000B", "newer,serial=000000000000000C"}
                                  .join(';');
    const Run run = run_cli(json ? kUpdateAll + QStringList{"--json"} : kUpdateAll, {simulator, dir.path()});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    // Up to date and newer are not failures, so the run exits 0.
    QCOMPARE(run.exit_code, 0);
    // The newer unit is explained on standard error in both rows, whatever the output format.
    QVERIFY2(run.errors.contains(QString::fromUtf8("velandrix-cli: 000000000000000C: son firmware est plus récent "
                                                   "que la version v1.4 proposée ; rien n'est installé")),
             qPrintable(run.errors));
    if (json) {
        QString problem;
        const QList<QJsonObject> objects = json_objects(run.lines, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(json_results(objects), (QMap<QString, QString>{{"000000000000000A", "updated"},
                                                                {"000000000000000B", "up-to-date"},
                                                                {"000000000000000C", "newer"}}));
        QCOMPARE(objects.last().value(QStringLiteral("summary")).toObject(),
                 (QJsonObject{{"updated", 1}, {"up-to-date", 1}, {"newer", 1}}));
    } else {
        QVERIFY2(run.lines.contains(QString::fromUtf8("000000000000000B: déjà à jour")), qPrintable(run.lines.join('\n')));
        QVERIFY2(run.lines.contains(QString::fromUtf8("000000000000000C: déjà plus récent")),
                 qPrintable(run.lines.join('\n')));
        QCOMPARE(run.lines.last(),
                 QString::fromUtf8("3 Velandrix Kest I : 1 mis à jour, 1 déjà à jour, 1 déjà plus récent"));
    }
    QString problem;
    // The newer unit's state must be exactly as the spec "newer" made it: nothing was written.
    QVERIFY2(e2e::kept_as_it_came(state_of(dir, 2), QStringLiteral("newer"), &problem), qPrintable(problem));
}

QTEST_GUILESS_MAIN(CliAllTest)
#include "test_cli_all.moc"
