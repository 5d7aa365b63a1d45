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

const char *const kDefaultSerial = "0000000000000000";

} // namespace

class CliInfoTest : public QObject
{
    Q_OBJECT

private slots:
    void info_against_each_device_data();
    void info_against_each_device();
    void info_in_json();
};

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
    QTest::newRow("application 1.2, never probed")
        << "app-1.2"
        << identification("Velandrix Kest I rev2 détecté (firmware v1.2)", "application", "1.3", "1.2", 2,
                          kDefaultSerial)
        << 0;
    QTest::newRow("in update mode")
        << "bootloader"
        << identification("Velandrix Kest I rev2 détecté (firmware v1.3)", "update", "1.3", "1.3", 2, kDefaultSerial)
        << 0;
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
    const QString state = dir.filePath(QStringLiteral("kest1.state"));
    const QString trace = dir.filePath(QStringLiteral("trace"));
    const Run run = run_cli({QStringLiteral("info")}, {scenario, state, trace});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.lines, lines);
    QCOMPARE(run.exit_code, exit_code);

    QString problem;
    QVERIFY2(only_queries_written(trace, &problem), qPrintable(problem));
    QVERIFY2(e2e::kept_as_it_came(state, scenario, &problem), qPrintable(problem));
}

void CliInfoTest::info_in_json()
{
    const Run run = run_cli({QStringLiteral("info"), QStringLiteral("--json")},
                            {QStringLiteral("bootloader,serial=00112233445566FF,rev=7")});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.exit_code, 0);
    QString problem;
    const QList<QJsonObject> objects = json_objects(run.lines, &problem);
    QVERIFY2(well_formed(objects, &problem), qPrintable(problem));
    QCOMPARE(objects.size(), 3);
    QCOMPARE(json_logs(objects), QStringList{QString::fromUtf8("Velandrix Kest I rev7 détecté (firmware v1.3)")});
    const QJsonObject expected = json_identification("update", "1.3", 7, "00112233445566FF");
    QCOMPARE(objects[1].value(QStringLiteral("device")).toObject(), expected);
    QCOMPARE(json_result(objects), QStringLiteral("identified"));
}

QTEST_GUILESS_MAIN(CliInfoTest)
#include "test_cli_info.moc"
