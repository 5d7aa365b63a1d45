// The whole program: the demo tour drives the updater's window offscreen
// against a simulated device, as `make demo` does, and prints each line of
// the log pane. What it prints, how it ends, what reached the device (the
// traffic trace) and what the device keeps in flash (its state file).

#include "persisted_state.h"
#include "traffic_checks.h"
#include "traffic_trace.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace e2e;

namespace {

constexpr int kTourPatienceMs = 120000;
// Short restarts and an impatient simulated user keep each tour to seconds.
const QString kQuickDevice = QStringLiteral(",restart=50,keys=200");

struct TourRun {
    int exit_code = -1;
    QStringList lines;   // the log pane, line by line, and the tour's own "[Oui]"
    std::vector<TracedReport> trace;
    QString problem;
    QString diagnostics;   // its standard error, for failure messages
    int refused_opens = 0;   // the search's lines for an open that failed
};

TourRun run_tour(const QString &simulator, const QString &state_file, const QString &trace_file,
                 const QString &screenshot_dir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The worker's debug lines on standard error.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
    environment.insert(QStringLiteral("VELANDRIX_SIMULATOR"), simulator);
    environment.insert(QStringLiteral("VELANDRIX_SIM_STATE"), state_file);
    environment.insert(QStringLiteral("VELANDRIX_HID_TRACE"), trace_file);
    QProcess tour;
    tour.setProcessEnvironment(environment);
    tour.start(QStringLiteral(VELANDRIX_DEMO_TOUR), {screenshot_dir});
    TourRun run;
    if (!tour.waitForFinished(kTourPatienceMs)) {
        tour.kill();
        tour.waitForFinished();
        run.problem = QStringLiteral("the tour did not end");
        return run;
    }
    run.exit_code = tour.exitStatus() == QProcess::NormalExit ? tour.exitCode() : -1;
    const QString errors = QString::fromUtf8(tour.readAllStandardError());
    run.diagnostics = errors.right(4000);
    run.refused_opens = errors.count(QStringLiteral("    Can't to open device "));
    // The device search writes one bare newline per device it opens.
    for (const QString &line : QString::fromUtf8(tour.readAllStandardOutput()).split('\n')) {
        if (!line.isEmpty())
            run.lines << line;
    }
    run.trace = read_trace(trace_file, &run.problem);
    return run;
}

// The lines appear in this order, maybe with others between them.
bool in_order(const QStringList &lines, const QStringList &wanted, QString *problem)
{
    int next = 0;
    for (const QString &line : lines) {
        if (next < wanted.size() && line == wanted[next])
            ++next;
    }
    if (next == wanted.size())
        return true;
    *problem = QStringLiteral("missing \"%1\" in:\n%2").arg(wanted[next], lines.join('\n'));
    return false;
}

// The tour ended by itself with `exit_code`, its lines holding `lines` in order.
bool ended_as_expected(const TourRun &run, const QStringList &lines, int exit_code, QString *problem)
{
    if (!run.problem.isEmpty()) {
        *problem = run.problem;
        return false;
    }
    if (!in_order(run.lines, lines, problem))
        return false;
    if (run.exit_code != exit_code) {
        *problem = QStringLiteral("exit code %1\n%2").arg(run.exit_code).arg(run.diagnostics);
        return false;
    }
    return true;
}

QStringList lines_of(const char *const *texts, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QString::fromUtf8(texts[i]);
    return lines;
}

const char *const kInvitation = "Cliquez sur UPDATE pour installer la mise à jour du firmware v1.4";
const char *const kUpdate[] = {
    "[Oui]", "Effacement en cours...", "Programmation en cours...", "Controle en cours...",
    "mise à jour complete.", "Redemarrage en cours...",
};
const char *const kUpToDate = "Votre Velandrix est à jour";

QStringList update_then_up_to_date()
{
    return QStringList{QString::fromUtf8(kInvitation)} + lines_of(kUpdate, 6) +
           QStringList{QString::fromUtf8("Velandrix déconnecté"), QString::fromUtf8(kUpToDate)};
}

} // namespace

class DemoTourTest : public QObject {
    Q_OBJECT

private slots:
    void tour_against_each_device_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("lines");   // in this order
        QTest::addColumn<int>("exit_code");
        // The bootloader commands sent before any erase (the probe is 0x07).
        QTest::addColumn<QByteArray>("activation");
        QTest::addColumn<bool>("updates");

        const QString detected13 = QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v1.3)");
        QTest::newRow("application 1.3")
            << "app-1.3"
            << QStringList{detected13, QString::fromUtf8("Activation du mode de mise à jour..."),
                           QString::fromUtf8("Velandrix déconnecté")} + update_then_up_to_date()
            << 0 << QByteArray("\x18") << true;

        const char *const instructions[] = {
            "Velandrix Kest I rev2 détecté (firmware v1.2)",
            "Activez le mode mise à jour du Velandrix :",
            "   Appuyez sur la touche FIRE pour activer l'écran",
            "   puis maintenant les touches [+] et [-]",
            "   jusqu'à l'apparition du logo USB.",
            "Vous pourrez installer la mise à jour du firmware v1.4",
            "Velandrix déconnecté",
        };
        // The first probe goes unanswered; after the keys, the bootloader answers the second.
        QTest::newRow("application 1.2, switched by the keys")
            << "app-1.2" << lines_of(instructions, 7) + update_then_up_to_date() << 0 << QByteArray("\x07\x07")
            << true;

        QTest::newRow("bootloader 1.2")
            << "bootloader-1.2"
            << QStringList{detected13, QString::fromUtf8("Le microgiciel de mise à jour V1.2 n'est pas supporté")}
            << 1 << QByteArray() << false;

        const QString serial = QString::fromUtf8("Numéro de série : 4B45535400000001");
        QTest::newRow("current firmware")
            << "current"
            << QStringList{QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v1.4)"), serial,
                           QString::fromUtf8(kUpToDate)}
            << 0 << QByteArray() << false;
        QTest::newRow("newer firmware")
            << "newer"
            << QStringList{QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v1.5)"), serial,
                           QString::fromUtf8(kUpToDate)}
            << 0 << QByteArray() << false;
        QTest::newRow("blank device, offered after the probe")
            << "blank" << update_then_up_to_date() << 0 << QByteArray("\x07") << true;
    }

    void tour_against_each_device()
    {
        QFETCH(QString, scenario);
        QFETCH(QStringList, lines);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, activation);
        QFETCH(bool, updates);

        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("kest1.state"));
        const TourRun run = run_tour(scenario + kQuickDevice, state, dir.filePath(QStringLiteral("trace")), dir.path());
        QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
        QString problem;
        QVERIFY2(in_order(run.lines, lines, &problem), qPrintable(problem));
        QVERIFY2(run.exit_code == exit_code, qPrintable(QStringLiteral("exit code %1\n%2").arg(run.exit_code).arg(run.diagnostics)));
        for (const QString &line : run.lines)
            QVERIFY2(!line.startsWith(QStringLiteral("Erreur")) && !line.startsWith(QStringLiteral("Echec")),
                     qPrintable(line));

        const std::vector<Report> frames = without_queries(written_reports(run.trace));
        const int erase = find_command(frames, 0x04);
        QCOMPARE(erase >= 0, updates);
        const int before_update = updates ? erase : int(frames.size());
        QCOMPARE(before_update, activation.size());
        for (int i = 0; i < before_update; ++i) {
            QCOMPARE(frames[i][1], uint8_t(activation[i]));
            if (frames[i][1] == 0x07)
                QVERIFY2(is_probe(frames[i]), qPrintable(hex_report(frames[i])));
        }
        if (!updates) {
            QVERIFY2(kept_as_it_came(state, scenario, &problem), qPrintable(problem));
            return;
        }
        QVERIFY2(holds_whole_update(run.trace, &problem), qPrintable(problem));
        QCOMPARE(frames.size(), size_t(erase + kUpdateFrames));
        QVERIFY2(holds_installed_image(state, &problem), qPrintable(problem));

        // The same device, started again: nothing more to install.
        const TourRun again =
            run_tour(scenario + kQuickDevice, state, dir.filePath(QStringLiteral("trace-again")), dir.path());
        QVERIFY2(again.problem.isEmpty(), qPrintable(again.problem));
        QVERIFY2(again.exit_code == 0, qPrintable(again.diagnostics));
        QVERIFY2(in_order(again.lines,
                          {QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v1.4)"),
                           QString::fromUtf8(kUpToDate)},
                          &problem),
                 qPrintable(problem));
        QVERIFY2(!again.lines.contains(QStringLiteral("Effacement en cours...")), qPrintable(again.lines.join('\n')));
        QVERIFY(without_queries(written_reports(again.trace)).empty());
        QVERIFY2(holds_installed_image(state, &problem), qPrintable(problem));
    }

    // A failed update leaves the device in update mode and UPDATE enabled: the
    // tour clicks again at once, and a second failure ends it, saying on which
    // line, well before its time-out (which is longer than this test waits).
    void tour_after_a_failed_update_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("installs");   // on the second try
        QTest::newRow("fails once, then installs") << "bootloader,corrupt=0x4000" << true;
        QTest::newRow("fails every time") << "bootloader,corrupt=0x4000,repeat" << false;
    }

    void tour_after_a_failed_update()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, installs);
        const QString failure = QString::fromUtf8("Erreur de lecture à l'adresse 0x4000");
        const QStringList failed_try = lines_of(kUpdate, 4) << failure;
        const QStringList second_try =
            installs ? lines_of(kUpdate, 6) << QString::fromUtf8(kUpToDate) : failed_try;

        QTemporaryDir dir;
        const TourRun run = run_tour(scenario + kQuickDevice, dir.filePath(QStringLiteral("kest1.state")),
                                     dir.filePath(QStringLiteral("trace")), dir.path());
        QString problem;
        const QStringList lines = QStringList{QString::fromUtf8(kInvitation)} + failed_try + second_try;
        QVERIFY2(ended_as_expected(run, lines, installs ? 0 : 1, &problem), qPrintable(problem));
        if (installs) {
            QVERIFY2(holds_installed_image(dir.filePath(QStringLiteral("kest1.state")), &problem), qPrintable(problem));
        } else {
            const QString reason = QString::fromUtf8("demo tour: ended on \"%1\"\n").arg(failure);
            QVERIFY2(run.diagnostics.contains(reason), qPrintable(run.diagnostics));
        }
    }

    // The device's node refuses its open for its first moments each time it
    // appears, and the search falls right then: at the start and after both
    // restarts. None of these refusals lasts, none is told.
    void nodes_refused_for_their_first_moments_are_not_told()
    {
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("kest1.state"));
        const TourRun run = run_tour(QStringLiteral("app-1.3,access-after=50") + kQuickDevice, state,
                                     dir.filePath(QStringLiteral("trace")), dir.path());
        QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
        QVERIFY2(run.exit_code == 0, qPrintable(run.diagnostics));
        QString problem;
        const QStringList road = QStringList{QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v1.3)"),
                                             QString::fromUtf8("Activation du mode de mise à jour..."),
                                             QString::fromUtf8("Velandrix déconnecté")} + update_then_up_to_date();
        QVERIFY2(in_order(run.lines, road, &problem), qPrintable(problem));
        for (const QString &line : run.lines)
            QVERIFY2(!line.contains(QString::fromUtf8("inaccessible")), qPrintable(run.lines.join('\n')));
        QVERIFY2(run.refused_opens >= 3, qPrintable(run.diagnostics));
        QVERIFY2(holds_installed_image(state, &problem), qPrintable(problem));
    }

    // Two runs into one folder: only the second's pictures stay, and what
    // else the folder holds (make demo keeps the device's state there) stays too.
    void each_run_leaves_only_its_own_screenshots()
    {
        QTemporaryDir dir;
        for (const char *name : {"step-09-restarting.png", "kest1.state"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QStringList pictures = {QStringLiteral("step-01-start.png"), QStringLiteral("step-02-detected.png"),
                                      QStringLiteral("step-03-up-to-date.png")};
        for (int run = 0; run < 2; ++run) {
            const TourRun tour = run_tour(QStringLiteral("current"), QString(), dir.filePath(QStringLiteral("trace")),
                                          dir.path());
            QVERIFY2(tour.problem.isEmpty() && tour.exit_code == 0, qPrintable(tour.problem + tour.diagnostics));
            QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("step-*.png")}, QDir::Files, QDir::Name), pictures);
            QVERIFY(QFile::exists(dir.filePath(QStringLiteral("kest1.state"))));
        }
    }
};

QTEST_GUILESS_MAIN(DemoTourTest)
#include "test_demo_tour.moc"
