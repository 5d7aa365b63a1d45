// `velandrix-cli update --yes` against every simulated device, in text and in
// JSON: what it prints, how it exits, what reached the device and what the
// device keeps in flash; a failed update and the run that finishes it; no
// device within the wait, or one it may not open.

#include "cli_expectations.h"
#include "cli_process.h"

#include "tests/e2e/expected_update.h"
#include "tests/e2e/persisted_state.h"
#include "tests/e2e/traffic_trace.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace cli;

namespace {

// Short restarts and an impatient simulated user keep each run to seconds.
const QString kQuick = QStringLiteral(",restart=20,keys=200");

QList<int> full_run_progress()
{
    QList<int> values;
    for (int value : e2e::expected_progress(e2e::RunEnd{})) {
        if (value <= 0x8000)   // the closing 65 536 is off the bar's scale
            values << value;
    }
    return values;
}

} // namespace

class CliUpdateTest : public QObject
{
    Q_OBJECT

private slots:
    void update_against_each_device_data();
    void update_against_each_device();
    void failed_update_then_a_second_run_finishes_data();
    void failed_update_then_a_second_run_finishes();
    void nodes_refused_for_their_first_moments_are_not_told();
    void no_device_within_the_wait_data();
    void no_device_within_the_wait();
};

void CliUpdateTest::update_against_each_device_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("result");
    // The JSON run too; the roads through a restart into update mode add nothing there.
    QTest::addColumn<bool>("in_json");

    const QString up_to_date = QString::fromUtf8(kUpToDate);
    QTest::newRow("application 1.3")
        << "app-1.3"
        << QStringList{detected("1.3"), QString::fromUtf8("Activation du mode de mise à jour..."),
                       QString::fromUtf8(kDisconnected), detected("1.3")} + update_then_up_to_date()
        << 0 << "updated" << false;
    QTest::newRow("application 1.2, switched by the keys")
        << "app-1.2"
        << QStringList{detected("1.2"),
                       QString::fromUtf8("Activez le mode mise à jour du Velandrix :"),
                       QString::fromUtf8("   Appuyez sur la touche FIRE pour activer l'écran"),
                       QString::fromUtf8("   puis maintenant les touches [+] et [-]"),
                       QString::fromUtf8("   jusqu'à l'apparition du logo USB."),
                       QString::fromUtf8("Vous pourrez installer la mise à jour du firmware v1.4"),
                       QString::fromUtf8(kDisconnected), detected("1.2")} + update_then_up_to_date()
        << 0 << "updated" << false;
    QTest::newRow("in update mode") << "bootloader" << QStringList{detected("1.3")} + update_then_up_to_date()
                                    << 0 << "updated" << true;
    QTest::newRow("blank") << "blank" << QStringList{detected("0.0")} + update_then_up_to_date() << 0 << "updated"
                           << true;
    QTest::newRow("current firmware") << "current"
                                      << QStringList{detected("1.4"), QString::fromUtf8(kSerial), up_to_date}
                                      << 0 << "up-to-date" << true;
    // The window says it is up to date: it needs nothing, and the command says why nothing was installed.
    QTest::newRow("newer firmware") << "newer"
                                    << QStringList{detected("1.5"), QString::fromUtf8(kSerial), up_to_date}
                                    << 0 << "newer" << true;
    QTest::newRow("bootloader 1.2")
        << "bootloader-1.2"
        << QStringList{detected("1.3"), QString::fromUtf8("Le microgiciel de mise à jour V1.2 n'est pas supporté")}
        << 4 << "not-supported" << true;
    QTest::newRow("another device") << "other" << QStringList{} << 4 << "not-supported" << true;
}

void CliUpdateTest::update_against_each_device()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, lines);
    QFETCH(int, exit_code);
    QFETCH(QString, result);
    QFETCH(bool, in_json);
    const bool installs = result == QLatin1String("updated");
    lines = connection_instructions() + lines;

    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("kest1.state"));
    const QString trace = dir.filePath(QStringLiteral("trace"));
    const Run text = run_cli({QStringLiteral("update"), QStringLiteral("--yes")}, {scenario + kQuick, state, trace});
    QVERIFY2(text.problem.isEmpty(), qPrintable(text.problem + text.errors));
    QCOMPARE(text.lines, as_text_with_yes(lines));
    QCOMPARE(text.exit_code, exit_code);
    if (exit_code == 0)
        QCOMPARE(text.errors, result == QLatin1String("newer")
                                  ? QString::fromUtf8("velandrix-cli: son firmware est plus récent que la version "
                                                      "v1.4 proposée ; rien n'est installé\n")
                                  : QString());
    QString problem;
    if (installs) {
        QVERIFY2(e2e::holds_installed_image(state, &problem), qPrintable(problem));
        QVERIFY2(e2e::holds_whole_update(e2e::read_trace(trace, &problem), &problem), qPrintable(problem));
    } else {
        QVERIFY2(e2e::kept_as_it_came(state, scenario, &problem), qPrintable(problem));
    }

    if (!in_json)
        return;
    // The same road in JSON, on a device as it came, with the window's lines as they are.
    QTemporaryDir json_dir;
    const QString json_state = json_dir.filePath(QStringLiteral("kest1.state"));
    const Run json = run_cli({QStringLiteral("update"), QStringLiteral("--yes"), QStringLiteral("--json")},
                             {scenario + kQuick, json_state});
    QVERIFY2(json.problem.isEmpty(), qPrintable(json.problem + json.errors));
    QCOMPARE(json.exit_code, exit_code);
    const QList<QJsonObject> objects = json_objects(json.lines, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(well_formed(objects, &problem), qPrintable(problem));
    QCOMPARE(json_logs(objects), lines);
    QCOMPARE(json_result(objects), result);
    QCOMPARE(json_progress(objects), installs ? full_run_progress() : QList<int>());
    if (installs)
        QVERIFY2(e2e::holds_installed_image(json_state, &problem), qPrintable(problem));
}

void CliUpdateTest::failed_update_then_a_second_run_finishes_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("failing_frame");
    QTest::addColumn<bool>("wrong_data");

    QTest::newRow("erase") << "erase-fails" << e2e::kBlankCheckAt << true;
    QTest::newRow("unplugged while writing") << "unplug=program@0x4000" << e2e::write_frame_at(0x4000) << false;
    QTest::newRow("last block reads back wrong") << "corrupt=0x7FE0" << e2e::verify_frame_at(0x7FE0) << true;
}

void CliUpdateTest::failed_update_then_a_second_run_finishes()
{
    QFETCH(QString, fault);
    QFETCH(int, failing_frame);
    QFETCH(bool, wrong_data);
    const e2e::RunEnd end{failing_frame, wrong_data};

    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("kest1.state"));
    const Run failed = run_cli({QStringLiteral("update"), QStringLiteral("--yes"), QStringLiteral("--json")},
                               {QStringLiteral("bootloader") + kQuick + QLatin1Char(',') + fault, state});
    QVERIFY2(failed.problem.isEmpty(), qPrintable(failed.problem + failed.errors));
    QCOMPARE(failed.exit_code, 1);
    QString problem;
    const QList<QJsonObject> objects = json_objects(failed.lines, &problem);
    QVERIFY2(well_formed(objects, &problem), qPrintable(problem));
    const QStringList logs = connection_instructions() + QStringList{detected("1.3"), QString::fromUtf8(kInvitation)} +
                             e2e::expected_log(end);
    QCOMPARE(json_logs(objects), logs);
    QCOMPARE(json_progress(objects), e2e::expected_progress(end).toList());
    QCOMPARE(json_result(objects), QStringLiteral("failed"));
    QVERIFY(!e2e::holds_installed_image(state, &problem));

    // The device stayed in update mode; the next run installs the image.
    const Run second = run_cli({QStringLiteral("update"), QStringLiteral("--yes")},
                               {QStringLiteral("bootloader") + kQuick, state});
    QVERIFY2(second.problem.isEmpty(), qPrintable(second.problem + second.errors));
    QCOMPARE(second.exit_code, 0);
    const int instructions = connection_instructions().size();
    QCOMPARE(second.lines.mid(0, instructions), connection_instructions());
    // After the detection line, whatever firmware the failure left it reporting.
    QCOMPARE(second.lines.mid(instructions + 1), as_text_with_yes(update_then_up_to_date()));
    QVERIFY2(e2e::holds_installed_image(state, &problem), qPrintable(problem));
}

// The device's node refuses its open for its first moments each time it
// appears, and the search falls right then: at the start and after both
// restarts. None of these refusals lasts, none is told: the road is the
// usual one, line for line.
void CliUpdateTest::nodes_refused_for_their_first_moments_are_not_told()
{
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("kest1.state"));
    Device device{QStringLiteral("app-1.3,access-after=50") + kQuick, state};
    device.diagnostics = true;
    const Run run = run_cli({QStringLiteral("update"), QStringLiteral("--yes")}, device);
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.exit_code, 0);
    QCOMPARE(run.lines, as_text_with_yes(connection_instructions() +
                                         QStringList{detected("1.3"),
                                                     QString::fromUtf8("Activation du mode de mise à jour..."),
                                                     QString::fromUtf8(kDisconnected), detected("1.3")} +
                                         update_then_up_to_date()));
    QVERIFY2(run.errors.count(QStringLiteral("    Can't to open device ")) >= 3, qPrintable(run.errors));
    QString problem;
    QVERIFY2(e2e::holds_installed_image(state, &problem), qPrintable(problem));
}

void CliUpdateTest::no_device_within_the_wait_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("logs");

    const QStringList told{QString::fromUtf8(kInaccessible)};
    QTest::newRow("update") << "update" << QString() << connection_instructions();
    QTest::newRow("info") << "info" << QString() << QStringList();
    // Listed but never opened: both name the permission problem, once, as the window does.
    QTest::newRow("update, a device it may not open") << "update" << "app-1.3,no-access"
                                                      << connection_instructions() + told;
    QTest::newRow("info, a device it may not open") << "info" << "app-1.3,no-access" << told;
}

void CliUpdateTest::no_device_within_the_wait()
{
    QFETCH(QString, command);
    QFETCH(QString, scenario);
    QFETCH(QStringList, logs);
    QStringList arguments{command, QStringLiteral("--wait"), QStringLiteral("1"), QStringLiteral("--json")};
    if (command == QLatin1String("update"))
        arguments << QStringLiteral("--yes");
    const Run run = run_cli(arguments, {scenario});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.exit_code, 3);
    QString problem;
    const QList<QJsonObject> objects = json_objects(run.lines, &problem);
    QVERIFY2(well_formed(objects, &problem), qPrintable(problem));
    QCOMPARE(json_logs(objects), logs);
    QCOMPARE(json_result(objects), QStringLiteral("no-device"));
    // It waited the second out before it gave up.
    QVERIFY2(run.elapsed_ms >= 1000, qPrintable(QString::number(run.elapsed_ms)));
}

QTEST_GUILESS_MAIN(CliUpdateTest)
#include "test_cli_update.moc"
