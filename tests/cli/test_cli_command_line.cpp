// What the command takes: its help, the usage errors that stop it before it
// touches a device (exit 2), and the confirmation it asks on a terminal,
// answered there as a user does, through a pseudo-terminal.

#include "cli_expectations.h"
#include "cli_process.h"

#include "tests/e2e/persisted_state.h"
#include "tests/e2e/traffic_trace.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace cli;

class CliCommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void help();
    void usage_errors_data();
    void usage_errors();
    void confirmation_on_a_terminal_data();
    void confirmation_on_a_terminal();
};

void CliCommandLineTest::help()
{
    // The long and short help options must give the same content.
    for (const QString &option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const Run run = run_cli({option}, {QStringLiteral("bootloader")});
        QCOMPARE(run.exit_code, 0);
        const QString text = run.lines.join(QLatin1Char('\n'));
        for (const char *named : {"info", "update", "--yes", "--wait", "--json", "no-device", "interrupted"})
            QVERIFY2(text.contains(QLatin1String(named)), named);
        // Each option has an entry of its own.
        for (const char *option : {"--yes", "--wait S", "--serial HEX", "--path P", "--all", "--station", "--count N",
                                   "--json"})
            QVERIFY2(text.contains(QLatin1String("\n  ") + QLatin1String(option) + QLatin1Char(' ')), option);
    }
}

void CliCommandLineTest::usage_errors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");   // part of the line on standard error

    // Each row gives the arguments and a fragment that must appear on standard error; the exit
    // code is always 2.
    QTest::newRow("no command") << QStringList{} << "il manque la commande";
    QTest::newRow("unknown command") << QStringList{"flash"} << "commande inconnue : flash";
    QTest::newRow("two commands") << QStringList{"info", "update"} << "argument en trop : update";
    QTest::newRow("unknown option") << QStringList{"update", "--force"} << "option inconnue : --force";
    QTest::newRow("--yes for info") << QStringList{"info", "--yes"} << "--yes ne s'applique qu'à update";
    // Only "--wait" is required here, so either the command's own wording or Qt's would satisfy
    // this row.
    QTest::newRow("--wait without a value") << QStringList{"info", "--wait"} << "--wait";
    // Qt's parser words these two itself, in its own French translation.
    QTest::newRow("--wait without a value, in Qt's French") << QStringList{"list", "--wait"}
                                                           << "Valeur manquante après \"--wait\".";
    QTest::newRow("a value for --yes, in Qt's French") << QStringList{"update", "--yes=oui"}
                                                      << "Valeur inattendue après \"--yes\".";
    QTest::newRow("--wait of words") << QStringList{"update", "--yes", "--wait", "soon"} << "--wait";
    // A wait must be above 0 and at most 86400 seconds: 0, -3 and 86401 are all refused.
    QTest::newRow("--wait of 0") << QStringList{"update", "--yes", "--wait", "0"} << "--wait";
    QTest::newRow("--wait below 0") << QStringList{"info", "--wait=-3"} << "--wait";
    QTest::newRow("--wait beyond a day") << QStringList{"info", "--wait", "86401"} << "--wait";
    const QString serial = QStringLiteral("00000000000000AB");
    QTest::newRow("--serial too short") << QStringList{"info", "--serial", "00AB"} << "--serial attend 16 chiffres";
    QTest::newRow("--serial too long") << QStringList{"update", "--yes", "--serial", serial + "0"}
                                       << "--serial attend 16 chiffres";
    QTest::newRow("--serial not hex") << QStringList{"info", "--serial", "00000000000000AG"}
                                      << "--serial attend 16 chiffres";
    QTest::newRow("--serial and --path") << QStringList{"update", "--yes", "--serial", serial, "--path", "x"}
                                         << "donnez l'un ou l'autre";
    QTest::newRow("--all and --serial") << QStringList{"update", "--yes", "--all", "--serial", serial}
                                        << "ne se combine pas avec --serial";
    QTest::newRow("--all for info") << QStringList{"info", "--all"} << "--all ne s'applique qu'à update";
    QTest::newRow("--count 0") << QStringList{"update", "--yes", "--station", "--count", "0"}
                               << "--count attend un nombre d'appareils au-dessus de 0";
    QTest::newRow("--count of words") << QStringList{"update", "--yes", "--station", "--count", "some"}
                                      << "--count attend un nombre d'appareils au-dessus de 0";
    QTest::newRow("--count without --station") << QStringList{"update", "--yes", "--count", "2"}
                                               << "--count ne s'applique qu'à --station";
    QTest::newRow("--all and --station") << QStringList{"update", "--yes", "--all", "--station"}
                                         << "--station ceux qu'on branche : donnez l'un ou l'autre";
    QTest::newRow("--serial for list") << QStringList{"list", "--serial", serial} << "ne s'applique qu'à info et update";
    // Nobody to answer the question: the command asks for --yes instead of guessing.
    QTest::newRow("update without a terminal") << QStringList{"update"} << "ajoutez --yes";
    QTest::newRow("update without a terminal, in JSON") << QStringList{"update", "--json"} << "ajoutez --yes";
    // A script that reads JSON gets the usage error's result, whichever check stopped the command.
    QTest::newRow("no command, in JSON") << QStringList{"--json"} << "il manque la commande";
    QTest::newRow("unknown option, in JSON") << QStringList{"update", "--json", "--force"} << "option inconnue : --force";
    QTest::newRow("--wait without a value, in JSON") << QStringList{"info", "--json", "--wait"}
                                                     << "Valeur manquante après \"--wait\".";
    QTest::newRow("--serial too short, in JSON") << QStringList{"info", "--json", "--serial", "00AB"}
                                                 << "--serial attend 16 chiffres";
    QTest::newRow("--yes for info, in JSON") << QStringList{"info", "--yes", "--json"} << "--yes ne s'applique qu'à update";
    QTest::newRow("--count 0, in JSON") << QStringList{"update", "--yes", "--station", "--count", "0", "--json"}
                                        << "--count attend un nombre d'appareils au-dessus de 0";
}

void CliCommandLineTest::usage_errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace"));
    // No state folder is given, only a trace path, since no device should ever be reached.
    const Run run = run_cli(arguments, {QStringLiteral("bootloader"), QString(), trace});
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.exit_code, 2);
    QVERIFY2(run.errors.contains(error), qPrintable(run.errors));
    // With --json, standard output holds exactly {"result":"usage-error"}; without it, standard
    // output stays empty.
    if (arguments.contains(QStringLiteral("--json"))) {
        // One object, the result, and nothing else on standard output.
        QString problem;
        const QList<QJsonObject> objects = json_objects(run.lines, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(objects, (QList<QJsonObject>{{{"result", "usage-error"}}}));
    } else {
        QCOMPARE(run.lines, QStringList());
    }
    // Stopped before the device was looked for.
    QString problem;
    // A missing or empty trace proves no unit was queried before the error stopped the run.
    QVERIFY(!QFile::exists(trace) || e2e::read_trace(trace, &problem).empty());
}

void CliCommandLineTest::confirmation_on_a_terminal_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("exit_code");

    // Only "o" confirms; Enter takes the default no, and both refusals exit 5.
    QTest::newRow("o") << QByteArray("o\n") << 0;
    QTest::newRow("Enter, the default no") << QByteArray("\n") << 5;
    // Byte 0x03 typed on a terminal is delivered as SIGINT by the terminal, so this row stands for
    // Ctrl-C.
    QTest::newRow("Ctrl-C at the question") << QByteArray("\x03") << 5;
}

void CliCommandLineTest::confirmation_on_a_terminal()
{
    QFETCH(QByteArray, typed);
    QFETCH(int, exit_code);
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("kest1.state"));
    // Here the state is given as a file path, not a folder, because there is a single unit.
    const TerminalRun terminal =
        run_on_terminal({QStringLiteral("update")}, {QStringLiteral("bootloader,restart=20"), state}, "[o/N]", typed);
    if (!terminal.possible)
        QSKIP("no script(1) to give the command a terminal");
    const QByteArray &shown = terminal.shown;
    // The question stands where the window invites a click on UPDATE.
    QVERIFY2(shown.contains(detected("1.3").toUtf8() + "\r\nVoulez-vous effectuer la mise à jour ? [o/N]"),
             shown.constData());
    // The word UPDATE, the button label, must not appear on the terminal.
    QVERIFY2(!shown.contains("UPDATE"), shown.constData());
    QCOMPARE(terminal.exit_code, exit_code);

    QString problem;
    if (exit_code == 0) {
        QVERIFY2(shown.contains(QString::fromUtf8(kUpToDate).toUtf8()), shown.constData());
        // The bar went to its end on the terminal, and stayed there as a line.
        QVERIFY2(shown.contains("] 100 %\r\n"), shown.constData());
        QVERIFY2(e2e::holds_installed_image(state, &problem), qPrintable(problem));
    } else {
        // A refused or interrupted run never started erasing, and the unit keeps its bootloader
        // state.
        QVERIFY2(!shown.contains("Effacement en cours..."), shown.constData());
        QVERIFY2(e2e::kept_as_it_came(state, QStringLiteral("bootloader"), &problem), qPrintable(problem));
    }
}

QTEST_GUILESS_MAIN(CliCommandLineTest)
#include "test_cli_command_line.moc"
