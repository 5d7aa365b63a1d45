// The window's programs and their run logs: the demo tour shows the log
// pane's lines alone while its log keeps the debug lines; the tour replayed
// against its own recording ends as it did; the updater logs its run.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kPatienceMs = 120000;

struct ProgramRun {
    int exit_code = -1;
    QStringList lines;   // standard output, blank lines left out
    QString errors;
};

QProcessEnvironment window_environment(const QString &simulator, const QString &log_dir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VELANDRIX_SIMULATOR"), simulator);
    environment.insert(QStringLiteral("VELANDRIX_LOG_DIR"), log_dir);
    for (const char *name : {"VELANDRIX_SIM_STATE", "VELANDRIX_HID_TRACE", "QT_LOGGING_RULES", "QT_MESSAGE_PATTERN"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

ProgramRun run_tour(const QString &simulator, const QString &log_dir, const QString &screenshots)
{
    QProcess tour;
    tour.setProcessEnvironment(window_environment(simulator, log_dir));
    tour.start(QStringLiteral(VELANDRIX_DEMO_TOUR), {screenshots});
    ProgramRun run;
    if (!tour.waitForFinished(kPatienceMs)) {
        tour.kill();
        tour.waitForFinished();
        return run;
    }
    run.exit_code = tour.exitStatus() == QProcess::NormalExit ? tour.exitCode() : -1;
    run.errors = QString::fromUtf8(tour.readAllStandardError());
    for (const QString &line : QString::fromUtf8(tour.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (!line.isEmpty())
            run.lines << line;
    }
    return run;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList files(const QString &dir, const QString &pattern)
{
    QStringList paths;
    for (const QString &name : QDir(dir).entryList({pattern}, QDir::Files, QDir::Name))
        paths << QDir(dir).filePath(name);
    return paths;
}

// The log's timed lines: the pane's, and the "[...]" marks (a clear of the
// pane, the road's end, Qt's and the worker's messages).
QStringList timed_lines(const QByteArray &log)
{
    static const QRegularExpression timed(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (.*)$"));
    QStringList lines;
    for (const QString &line : QString::fromUtf8(log).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = timed.match(line);
        if (match.hasMatch())
            lines << match.captured(1);
    }
    return lines;
}

// The pane's lines and its clears, in the order the log has them.
QStringList pane_history(const QByteArray &log)
{
    QStringList history;
    for (const QString &line : timed_lines(log)) {
        // What the run's end writes closes the log.
        if (line.startsWith(QStringLiteral("traffic: ")) || line.startsWith(QStringLiteral("outcome: ")))
            break;
        if (line == QStringLiteral("[pane cleared]") || (!line.isEmpty() && !line.startsWith(QLatin1Char('['))))
            history << line;
    }
    return history;
}

// The window's instructions, the empty one left out as the log's reader does.
const QStringList kInstructions = {
    QString::fromUtf8("Connecter votre Velandrix par USB."),
    QString::fromUtf8("   et appuyez sur la touche FIRE pour activer l'écran."),
    QString::fromUtf8("NOTE :"),
    QString::fromUtf8("Si votre Velandrix utilise un firmware en version 1.3 et inférieur"),
    QString::fromUtf8("   maintenez les touches [+] et [-]"),
    QString::fromUtf8("   jusqu'à l'apparition du logo USB."),
};

// The worker's, the transport's and Qt's own lines, none of them the pane's.
const char *const kDebugLines[] = {
    "WriteFile Timeout",
    "Sending Sign ",
    "Sending final program complete command for this region.",
    "device opened",
    "Found device ",
};

} // namespace

class WindowRunLogTest : public QObject {
    Q_OBJECT

private slots:
    // As `make demo` runs it: the screen shows what the log pane shows.
    void the_demo_shows_the_pane_and_logs_the_debug_lines()
    {
        QTemporaryDir dir;
        const ProgramRun run = run_tour(QStringLiteral("app-1.3,restart=50"), dir.filePath(QStringLiteral("logs")), dir.path());
        QVERIFY2(run.exit_code == 0, qPrintable(run.errors));
        QVERIFY(run.lines.contains(QString::fromUtf8("Votre Velandrix est à jour")));
        const QString screen = run.lines.join(QLatin1Char('\n')) + run.errors;
        for (const char *line : kDebugLines)
            QVERIFY2(!screen.contains(QString::fromLatin1(line)), line);
        QVERIFY2(!screen.contains(QStringLiteral("propagateSizeHints")), qPrintable(screen));

        const QStringList logs = files(dir.filePath(QStringLiteral("logs")), QStringLiteral("*-velandrix-demo-tour-*.log"));
        QCOMPARE(logs.size(), 1);
        const QByteArray log = contents(logs[0]);
        QVERIFY(log.startsWith("velandrix-demo-tour 1.0\n"));
        for (const char *line : kDebugLines)
            QVERIFY2(log.contains(QByteArray("[debug] ") + line), line);
        // Every line the pane showed, once and in order, with the pane's
        // clears: the still empty pane at start, the instructions replaced
        // by the first worker line, and the unit turning ready in update
        // mode right after its detection.
        const QString cleared = QStringLiteral("[pane cleared]");
        const QStringList road = QStringList{cleared} + kInstructions +
                                 QStringList{cleared,
                                             QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v1.3)"),
                                             QString::fromUtf8("Activation du mode de mise à jour..."),
                                             QString::fromUtf8("Velandrix déconnecté"),
                                             QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v1.3)"),
                                             cleared,
                                             QString::fromUtf8("Cliquez sur UPDATE pour installer la mise à jour du firmware v1.4"),
                                             QString::fromUtf8("Effacement en cours..."),
                                             QString::fromUtf8("Programmation en cours..."),
                                             QString::fromUtf8("Controle en cours..."),
                                             QString::fromUtf8("mise à jour complete."),
                                             QString::fromUtf8("Redemarrage en cours..."),
                                             QString::fromUtf8("Velandrix déconnecté"),
                                             QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v1.4)"),
                                             QString::fromUtf8("Numéro de série : 4B45535400000001"),
                                             QString::fromUtf8("Votre Velandrix est à jour")};
        QStringList history = pane_history(log);
        QCOMPARE(history, road);
        // The tour heard the same lines, its click aside.
        QStringList shown = run.lines;
        shown.removeAll(QStringLiteral("[Oui]"));
        history.removeAll(cleared);
        QCOMPARE(history, shown);
        QVERIFY(log.contains("[road] updated\n"));
        QVERIFY(log.endsWith(" outcome: tour ended, exit 0\n"));
    }

    // With QT_LOGGING_RULES asking for them, the debug lines reach the screen too.
    void the_debug_lines_show_when_asked()
    {
        QTemporaryDir dir;
        QProcess tour;
        QProcessEnvironment environment = window_environment(QStringLiteral("current"), dir.filePath(QStringLiteral("logs")));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
        tour.setProcessEnvironment(environment);
        tour.start(QStringLiteral(VELANDRIX_DEMO_TOUR), {dir.path()});
        QVERIFY(tour.waitForFinished(kPatienceMs));
        QCOMPARE(tour.exitCode(), 0);
        QVERIFY(QString::fromUtf8(tour.readAllStandardError()).contains(QStringLiteral("device opened")));
    }

    void the_tour_replayed_against_its_recording_ends_the_same()
    {
        QTemporaryDir dir;
        const QString logs = dir.filePath(QStringLiteral("logs"));
        const ProgramRun recorded = run_tour(QStringLiteral("app-1.3,restart=50"), logs, dir.path());
        QVERIFY2(recorded.exit_code == 0, qPrintable(recorded.errors));
        const QStringList traces = files(logs, QStringLiteral("*.trace"));
        QCOMPARE(traces.size(), 1);

        const ProgramRun replayed = run_tour(QStringLiteral("replay:") + traces[0], dir.filePath(QStringLiteral("logs-replay")), dir.path());
        QVERIFY2(replayed.exit_code == 0, qPrintable(replayed.errors));
        QCOMPARE(replayed.lines, recorded.lines);
        QVERIFY2(!replayed.errors.contains(QStringLiteral("differs")), qPrintable(replayed.errors));
    }

    void the_updater_logs_its_run()
    {
        QTemporaryDir dir;
        const QString logs = dir.filePath(QStringLiteral("logs"));
        QProcess updater;
        updater.setProcessEnvironment(window_environment(QStringLiteral("current"), logs));
        updater.start(QStringLiteral(VELANDRIX_UPDATER), QStringList());
        QByteArray log;
        const bool logged = QTest::qWaitFor([&] {
            const QStringList found = files(logs, QStringLiteral("*-velandrix-updater-*.log"));
            log = found.size() == 1 ? contents(found[0]) : QByteArray();
            return log.contains(QString::fromUtf8(" Votre Velandrix est à jour\n").toUtf8());
        }, kPatienceMs);
        updater.kill();
        updater.waitForFinished();
        QVERIFY2(logged, log.constData());
        QVERIFY(log.startsWith("velandrix-updater 1.0\nfirmware image v1.4"));
        QVERIFY(log.contains(" Connecter votre Velandrix par USB.\n"));
        QVERIFY(log.contains(QString::fromUtf8(" Velandrix Kest I rev2 détecté (firmware v1.4)\n").toUtf8()));
        QVERIFY(log.contains("[debug] device opened\n"));
        QVERIFY(log.contains("[road] up to date\n"));
    }
};

QTEST_GUILESS_MAIN(WindowRunLogTest)
#include "test_window_run_log.moc"
