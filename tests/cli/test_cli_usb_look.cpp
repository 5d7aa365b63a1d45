// The command line while a Kest I is on USB but no HID interface reaches it:
// info and update end on the cause (exit 3, and the cause in the JSON
// result), list shows the unit by its USB location, --all and --station say
// it once per unit. Nothing is ever written to such a unit.

#include "cli_expectations.h"
#include "cli_process.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace cli;

namespace {

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// The four cause lines the command must print word for word; each row and assertion below compares
// whole lines against these, and the update, --all and station tests expect the same text after
// the "velandrix-cli: " prefix on stderr, with the unit's location before it when several units
// are involved.
const QString UNDER_WINUSB = utf8("Velandrix détecté sur USB mais pris par le pilote WinUSB au lieu du module "
                                  "usbhid : fermez le programme qui l'utilise ou retirez le pilote WinUSB, puis "
                                  "débranchez le Velandrix et rebranchez-le");
const QString NO_DRIVER = utf8("Velandrix détecté sur USB mais sans le module usbhid : chargez-le (sudo modprobe "
                               "usbhid), puis débranchez le Velandrix et rebranchez-le");
const QString STOPPED_43 = utf8("Velandrix détecté sur USB mais arrêté par le système (code 43) : débranchez-le et "
                                "rebranchez-le, si besoin sur un autre port");
const QString DISABLED = utf8("Velandrix détecté sur USB mais désactivé (code 22) : activez-le");

// An expectation literal that is not a JSON object yields an empty QJsonObject, so a typo here
// shows up as a comparison failure against {} rather than a build error.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Parse or shape problems only warn, so the test goes on with whatever objects came back; the
// later size and content comparisons then fail, and the warning in the log says why.
QList<QJsonObject> objects_of(const Run &run)
{
    QString problem;
    const QList<QJsonObject> objects = json_objects(run.lines, &problem);
    if (!problem.isEmpty() || !well_formed(objects, &problem))
        qWarning("%s", qPrintable(problem));
    return objects;
}

// The trace of a run holds no report written to a device.
bool nothing_written(const QString &trace_file)
{
    // A trace file that cannot be opened counts as nothing written, so the check passes when no
    // trace was created at all; otherwise any " > " in the trace counts as a write.
    QFile trace(trace_file);
    if (!trace.open(QIODevice::ReadOnly))
        return true;
    return !trace.readAll().contains(" > ");
}

} // namespace

class CliUsbLookTest : public QObject
{
    Q_OBJECT

private slots:
    void info_ends_on_the_cause_data();
    void info_ends_on_the_cause();
    void update_ends_on_the_cause();
    void nothing_on_usb_is_the_json_cause();
    void list_shows_it_by_its_location();
    void all_says_it_once_and_counts_it_absent();
    void the_station_says_it_once();
};

void CliUsbLookTest::info_ends_on_the_cause_data()
{
    QTest::addColumn<QString>("simulator");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QJsonObject>("result");
    // Objects compare by every key and value, so "driver": null must come out as an explicit null;
    // an absent key would not match.
    QTest::newRow("no driver") << "bootloader,no-hid" << NO_DRIVER
                               << json(R"({"result": "no-device", "cause": "no-hid-interface", "location": "1-1",
                                           "driver": null})");
    QTest::newRow("another driver") << "app-1.3,driver=WinUSB" << UNDER_WINUSB
                                    << json(R"({"result": "no-device", "cause": "no-hid-interface",
                                                "location": "1-1", "driver": "WinUSB"})");
    QTest::newRow("a problem code") << "bootloader,problem=43" << STOPPED_43
                                    << json(R"({"result": "no-device", "cause": "stopped", "location": "1-1",
                                                "problem": 43})");
    QTest::newRow("disabled") << "bootloader,problem=22" << DISABLED
                              << json(R"({"result": "no-device", "cause": "disabled", "location": "1-1",
                                          "problem": 22})");
}

// The line when it appears, once, and nothing after it: it is the last word.
void CliUsbLookTest::info_ends_on_the_cause()
{
    QFETCH(QString, simulator);
    QFETCH(QString, line);
    QFETCH(QJsonObject, result);
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace"));
    // The trace path is the third device field; the JSON run below passes only the scenario, since
    // the trace is checked once.
    const Run text = run_cli({"info", "--wait", "3"}, {simulator, QString(), trace});
    QVERIFY2(text.problem.isEmpty(), qPrintable(text.problem + text.errors));
    QCOMPARE(text.exit_code, 3);
    QCOMPARE(text.lines, QStringList{line});
    // For info the cause goes only to stdout, while update also repeats it on stderr, as the next
    // test asserts.
    QCOMPARE(text.errors, QString());
    QVERIFY(nothing_written(trace));

    const Run json_run = run_cli({"info", "--wait", "3", "--json"}, {simulator});
    QCOMPARE(json_run.exit_code, 3);
    const QList<QJsonObject> objects = objects_of(json_run);
    // Exactly one log object holding the cause line, then the result object, and nothing after it.
    QCOMPARE(objects.size(), 2);
    QCOMPARE(objects[0], (QJsonObject{{"log", line}}));
    QCOMPARE(objects[1], result);
}

void CliUsbLookTest::update_ends_on_the_cause()
{
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace"));
    const Run run = run_cli({"update", "--yes", "--wait", "3"}, {"app-1.3,driver=WinUSB", QString(), trace});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.exit_code, 3);
    // Update prints its connection instructions before it searches, so the cause comes after them
    // and is still the last line.
    QCOMPARE(run.lines, connection_instructions() + QStringList{UNDER_WINUSB});
    QCOMPARE(run.errors, "velandrix-cli: " + UNDER_WINUSB + "\n");
    QVERIFY(nothing_written(trace));
}

void CliUsbLookTest::nothing_on_usb_is_the_json_cause()
{
    // With an empty scenario nothing is on USB at all: the single object is the result, with no
    // log line, location or driver.
    const Run run = run_cli({"info", "--wait", "0.5", "--json"}, {QString()});
    QCOMPARE(run.exit_code, 3);
    QCOMPARE(objects_of(run), QList<QJsonObject>{json(R"({"result": "no-device", "cause": "not-on-usb"})")});
}

void CliUsbLookTest::list_shows_it_by_its_location()
{
    // Units on a bench are separated by ';' and get locations by position, 1-1 then 1-2, as the
    // asserts below show.
    const QString bench = QStringLiteral("bootloader;app-1.3,problem=43");
    const Run text = run_cli({"list"}, {bench});
    QVERIFY2(text.problem.isEmpty(), qPrintable(text.problem + text.errors));
    QCOMPARE(text.exit_code, 0);
    QCOMPARE(text.lines.size(), 2);
    QVERIFY2(text.lines[0].contains(QStringLiteral("mode: update")), qPrintable(text.lines[0]));
    // The unreachable unit is shown by its location, with two spaces before the cause line.
    QCOMPARE(text.lines[1], "USB 1-2  " + STOPPED_43);

    const Run json_run = run_cli({"list", "--json"}, {bench});
    QCOMPARE(json_run.exit_code, 0);
    const QList<QJsonObject> objects = objects_of(json_run);
    QCOMPARE(objects.size(), 3);
    QJsonObject usb = json(R"({"cause": "stopped", "location": "1-2", "problem": 43})");
    usb.insert("line", STOPPED_43);
    // The second unit's entry holds the cause object plus its "line" text under "usb", and its
    // "unit" is the location, since it has no readable serial.
    QCOMPARE(objects[1], (QJsonObject{{"usb", usb}, {"unit", "1-2"}}));
    QCOMPARE(json_result(objects), QStringLiteral("listed"));

    // Alone, it is listed all the same.
    const Run alone = run_cli({"list"}, {QStringLiteral("app-1.3,problem=43")});
    QCOMPARE(alone.exit_code, 0);
    QCOMPARE(alone.lines, QStringList{"USB 1-1  " + STOPPED_43});
}

void CliUsbLookTest::all_says_it_once_and_counts_it_absent()
{
    QTemporaryDir dir;
    const QString bench = QStringLiteral("bootloader,serial=000000000000000A;bootloader,driver=WinUSB");
    const Run run = run_cli({"update", "--all", "--yes"}, {bench, dir.path()});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    // Exit 3 even though the first unit was updated: one unit that could not be reached is enough,
    // and the summary counts it as absent.
    QCOMPARE(run.exit_code, 3);
    QCOMPARE(run.errors.count("velandrix-cli: 1-2: " + UNDER_WINUSB + "\n"), 1);
    QVERIFY2(run.lines.contains(QStringLiteral("000000000000000A: mis à jour")), qPrintable(run.lines.join('\n')));
    QCOMPARE(run.lines.last(), utf8("2 Velandrix Kest I : 1 mis à jour, 1 absent"));

    QTemporaryDir json_dir;
    const Run json_run = run_cli({"update", "--all", "--yes", "--json"}, {bench, json_dir.path()});
    QCOMPARE(json_run.exit_code, 3);
    const QList<QJsonObject> objects = objects_of(json_run);
    // In JSON, that unit's result carries its location both as "location" and as "unit", with an
    // empty serial.
    QVERIFY(objects.contains(json(R"({"result": "no-device", "cause": "no-hid-interface", "location": "1-2",
                                      "driver": "WinUSB", "unit": "1-2", "serial": ""})")));
}

void CliUsbLookTest::the_station_says_it_once()
{
    QTemporaryDir dir;
    // The unit to update comes after a few looks at the bench.
    const QString bench = QStringLiteral("bootloader,serial=000000000000000A,plugged=4000;app-1.3,problem=43");
    const Run run = run_cli({"update", "--station", "--count", "1", "--yes"}, {bench, dir.path()});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.exit_code, 0);
    QCOMPARE(run.errors.count("velandrix-cli: 1-2: " + STOPPED_43 + "\n"), 1);
    QVERIFY2(run.errors.contains(utf8("velandrix-cli: 000000000000000A: vous pouvez débrancher ce Velandrix")),
             qPrintable(run.errors));
}

QTEST_GUILESS_MAIN(CliUsbLookTest)
#include "test_cli_usb_look.moc"
