// Each run's log and traffic in the log folder, the folder's rotation, a
// folder that cannot be written, and the report for support: what the zip
// holds, and that the user's and the host's names do not leave the machine.

#include "cli_expectations.h"
#include "cli_process.h"
#include "run_log_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtTest>

using namespace cli;

namespace {

const QString kQuickUpdate = QStringLiteral("app-1.3,restart=50");

// A simulated device whose settings are replaced by the folder's setting, so the run writes its
// log there.
Device logged(const QString &simulator, const RunLogFolder &folder)
{
    Device device(simulator);
    device.settings = folder.setting();
    return device;
}

// `lines` appear in `text` in this order, each as a whole line behind its time.
bool has_lines_in_order(const QByteArray &text, const QStringList &lines, QString *problem)
{
    int from = 0;
    for (const QString &line : lines) {
        const int at = text.indexOf(' ' + line.toUtf8() + '\n', from);
        if (at < 0) {
            *problem = QStringLiteral("missing \"%1\" in:\n%2").arg(line, QString::fromUtf8(text));
            return false;
        }
        from = at + line.toUtf8().size();
    }
    return true;
}

} // namespace

class CliRunLogTest : public QObject {
    Q_OBJECT

private slots:
    void an_update_leaves_its_log_and_its_traffic()
    {
        RunLogFolder folder;
        const Run run = run_cli({QStringLiteral("update"), QStringLiteral("--yes")}, logged(kQuickUpdate, folder));
        QCOMPARE(run.exit_code, 0);

        QString problem;
        const QByteArray log = folder.only_log_of(QStringLiteral("velandrix-cli"), &problem);
        // An empty log counts as a failure, and `problem` says why.
        QVERIFY2(!log.isEmpty(), qPrintable(problem));
        // The first five log lines are a fixed header: the program, the firmware image, Qt, the
        // OS, and the start line ending with the arguments.
        const QList<QByteArray> head = log.split('\n');
        QCOMPARE(head[0], QByteArray("velandrix-cli 1.0"));
        QCOMPARE(head[1], QByteArray("firmware image v1.4, the stand-in (simulated devices only)"));
        QVERIFY(head[2].startsWith("Qt 5."));
        QVERIFY(head[3].startsWith("OS "));
        QVERIFY(head[4].startsWith("started ") && head[4].endsWith("arguments: update --yes"));
        // Every line the user saw, then the debug lines the screen did not show.
        QStringList shown = run.lines;
        // Blank screen lines are dropped, since each entry is searched as ' ' + line + '\n'.
        shown.removeAll(QString());
        QVERIFY2(has_lines_in_order(log, shown, &problem), qPrintable(problem));
        QVERIFY2(has_lines_in_order(log, {QStringLiteral("[debug] device opened"),
                                          QStringLiteral("[debug] Sending final program complete command for this region."),
                                          QStringLiteral("[debug] Sending Sign ")},
                                    &problem),
                 qPrintable(problem));
        // The "Sending Sign" debug line reached the log but not the error output.
        QVERIFY(!run.errors.contains(QStringLiteral("Sending Sign")));
        QVERIFY(log.endsWith(" outcome: updated, exit 0\n"));

        // The traffic beside it: the whole update, from the first query on.
        const QStringList traces = folder.files(QStringLiteral(".trace"));
        QCOMPARE(traces.size(), 1);
        // The trace and the log share a base name, which pairs each run's traffic with its log.
        QCOMPARE(QFileInfo(traces[0]).completeBaseName(), QFileInfo(folder.files(QStringLiteral(".log"))[0]).completeBaseName());
        const QList<QByteArray> trace = folder.contents(traces[0]).trimmed().split('\n');
        QVERIFY(trace.first().contains(" > 400c"));
        int erases = 0, writes = 0, signs = 0;
        for (const QByteArray &line : trace) {
            // Each bool adds 0 or 1. This update is expected to give one erase, 768 writes and one
            // sign.
            erases += line.contains(" > 4004");
            writes += line.contains(" > 4005");
            signs += line.contains(" > 4009");
        }
        QCOMPARE(erases, 1);
        QCOMPARE(writes, 768);
        QCOMPARE(signs, 1);
        // The log names its trace file, by the path the folder lists, on a line of its own.
        QVERIFY(log.contains(" traffic: " + traces[0].toUtf8() + '\n'));
    }

    // A search that finds nothing, once a second: its line is written once,
    // then counted, and the run still ends with its outcome.
    void a_repeated_line_is_written_once_then_counted()
    {
        RunLogFolder folder;
        // With no simulated device, info searches for 3 s and ends with exit 3.
        const Run run = run_cli({QStringLiteral("info"), QStringLiteral("--wait"), QStringLiteral("3")}, logged(QString(), folder));
        QCOMPARE(run.exit_code, 3);
        QString problem;
        const QByteArray log = folder.only_log_of(QStringLiteral("velandrix-cli"), &problem);
        QVERIFY2(!log.isEmpty(), qPrintable(problem));
        QCOMPARE(log.count(" [debug] device NOT FOUND\n"), 1);
        // The single NOT FOUND line must be followed directly by a timed line giving how many
        // repeats it stands for.
        const QRegularExpressionMatch counted =
            QRegularExpression(QStringLiteral(" \\[debug\\] device NOT FOUND\n[0-9:.]+ \\(the line above, (\\d+) more times\\)\n"))
                .match(QString::fromUtf8(log));
        QVERIFY2(counted.hasMatch(), log.constData());
        // Searches a second apart in 3 s, however late each ran on a loaded machine.
        QVERIFY2(counted.captured(1).toInt() >= 1 && counted.captured(1).toInt() <= 3, log.constData());
        QVERIFY2(log.endsWith(" outcome: no-device, exit 3\n"), log.constData());
    }

    // Only the query went out: the log, and no traffic to keep.
    void a_run_that_only_asks_keeps_no_traffic()
    {
        RunLogFolder folder;
        const Run run = run_cli({QStringLiteral("info")}, logged(QStringLiteral("app-1.3"), folder));
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(folder.files(QStringLiteral(".log")).size(), 1);
        QVERIFY(folder.files(QStringLiteral(".trace")).isEmpty());
        QVERIFY(folder.contents(folder.files(QStringLiteral(".log"))[0]).endsWith(" outcome: identified, exit 0\n"));
    }

    // A run of several units ends on their result, as its exit code does.
    void a_run_of_several_units_ends_with_their_result()
    {
        RunLogFolder folder;
        const Run run = run_cli({QStringLiteral("update"), QStringLiteral("--all"), QStringLiteral("--yes")},
                                logged(QStringLiteral("bootloader,serial=000000000000000A,restart=50;"
                                                      "bootloader,serial=000000000000000B,restart=50"),
                                       folder));
        QCOMPARE(run.exit_code, 0);
        QString problem;
        const QByteArray log = folder.only_log_of(QStringLiteral("velandrix-cli"), &problem);
        QVERIFY2(!log.isEmpty(), qPrintable(problem));
        QVERIFY2(log.endsWith(" outcome: updated, exit 0\n"), log.constData());
    }

    void the_folder_keeps_the_last_twenty_runs()
    {
        RunLogFolder folder;
        // Plants 25 earlier runs, numbered 00 to 24 in the name. Only odd-numbered runs get
        // traffic. With the new run that makes 26, and keeping 20 removes the six oldest, 00 to
        // 05: trace 05 goes, trace 07 stays, and the first log left is 06.
        for (int i = 0; i < 25; ++i)
            folder.plant(QStringLiteral("20000101-0000%1-000-velandrix-cli-1").arg(i, 2, 10, QLatin1Char('0')),
                         "an earlier run\n", i % 2 ? QByteArray("0 > 40\n") : QByteArray());
        QCOMPARE(run_cli({QStringLiteral("info")}, logged(QStringLiteral("app-1.3"), folder)).exit_code, 0);

        const QStringList logs = folder.files(QStringLiteral(".log"));
        QCOMPARE(logs.size(), 20);
        // The six oldest went, with their traffic; the newest planted one stayed.
        QVERIFY(logs.first().startsWith(QStringLiteral("20000101-000006-")));
        QVERIFY(logs.contains(QStringLiteral("20000101-000024-000-velandrix-cli-1.log")));
        QVERIFY(!folder.files(QStringLiteral(".trace")).contains(QStringLiteral("20000101-000005-000-velandrix-cli-1.trace")));
        QVERIFY(folder.files(QStringLiteral(".trace")).contains(QStringLiteral("20000101-000007-000-velandrix-cli-1.trace")));
    }

    void the_folder_keeps_a_few_megabytes()
    {
        RunLogFolder folder;
        // Four runs with 3 MiB of traffic each make 12 MiB. After one more run, the folder must
        // hold at most 8 MiB, yet run 03's trace must survive, so older runs make up the
        // difference.
        const QByteArray large(3 * 1024 * 1024, 'x');
        for (int i = 0; i < 4; ++i)
            folder.plant(QStringLiteral("20000101-00000%1-000-velandrix-updater-1").arg(i), "a run\n", large);
        QCOMPARE(run_cli({QStringLiteral("info")}, logged(QStringLiteral("app-1.3"), folder)).exit_code, 0);

        qint64 total = 0;
        for (const QFileInfo &file : QDir(folder.path()).entryInfoList(QDir::Files))
            total += file.size();
        QVERIFY2(total <= 8 * 1024 * 1024, qPrintable(QString::number(total)));
        // The newest earlier run is still there.
        QVERIFY(folder.files(QStringLiteral(".trace")).contains(QStringLiteral("20000101-000003-000-velandrix-updater-1.trace")));
    }

    // No log is worth a failed update.
    void a_folder_that_cannot_be_written_costs_one_line()
    {
        QTemporaryDir dir;
        // The log folder is set to a path under a regular file, so it can never be created. The
        // update must still succeed, with exactly one error line about the log.
        QFile blocker(dir.filePath(QStringLiteral("a-file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Device device(kQuickUpdate);
        device.settings.insert(QStringLiteral("VELANDRIX_LOG_DIR"), blocker.fileName() + QStringLiteral("/logs"));
        const Run run = run_cli({QStringLiteral("update"), QStringLiteral("--yes")}, device);
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.lines.filter(QStringLiteral("Votre Velandrix est à jour")).size(), 1);
        QCOMPARE(run.errors.count(QLatin1Char('\n')), 1);
        QVERIFY2(run.errors.startsWith(QStringLiteral("velandrix-cli: cannot write the log in ") + blocker.fileName() +
                                       QStringLiteral("/logs")),
                 qPrintable(run.errors));
    }

    void the_report_holds_the_last_runs_with_the_names_replaced()
    {
        RunLogFolder folder;
        // The user name is a made-up value passed through USER and LOGNAME. The host name is the
        // machine's real one, and the checks on it are skipped when it is empty.
        const QString user = QStringLiteral("kestowner");
        const QString host = QSysInfo::machineHostName();
        QByteArray planted = "opened /home/" + user.toUtf8() + "/kest-trace.txt\n";
        if (!host.isEmpty())
            planted += "on " + host.toUtf8() + "\n";
        // A report's bytes that happen to spell a name are left as they are.
        planted += "12 > 40" + user.toUtf8() + "00\n";
        // The planted log holds a home path with the user name, the host, and a traffic-like line
        // with the user name inside its bytes. Its trace holds one line.
        folder.plant(QStringLiteral("20000101-000000-000-velandrix-updater-1"), planted, "0 > 4004\n");

        QTemporaryDir out;
        Device device = logged(QStringLiteral("app-1.3"), folder);
        device.settings.insert(QStringLiteral("USER"), user);
        device.settings.insert(QStringLiteral("LOGNAME"), user);
        const QString zip = out.filePath(QStringLiteral("support.zip"));
        const Run run = run_cli({QStringLiteral("report"), QStringLiteral("--out"), zip}, device);
        QCOMPARE(run.exit_code, 0);
        // The command's only printed line is the zip's path.
        QCOMPARE(run.lines, QStringList{zip});

        QString problem;
        const QMap<QString, QByteArray> entries = zip_entries(zip, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(entries.value(QStringLiteral("versions.txt")).startsWith("velandrix-cli 1.0\nfirmware image v1.4"));
        const QByteArray devices = entries.value(QStringLiteral("devices.json"));
        QVERIFY2(devices.contains("{\"device\":{") && devices.contains("\"firmware\":\"1.3\"") &&
                     devices.endsWith("{\"result\":\"listed\"}\n"),
                 devices.constData());
        QVERIFY(entries.value(QStringLiteral("udev.txt")).startsWith("udev rule "));

        const QByteArray earlier = entries.value(QStringLiteral("logs/20000101-000000-000-velandrix-updater-1.log"));
        // The path's user name becomes <user>, while the same name inside report bytes is left
        // unchanged.
        QVERIFY(earlier.contains("/home/<user>/kest-trace.txt"));
        QVERIFY(earlier.contains("12 > 40" + user.toUtf8() + "00"));
        if (!host.isEmpty())
            QVERIFY(earlier.contains("on <host>\n"));
        QCOMPARE(entries.value(QStringLiteral("logs/20000101-000000-000-velandrix-updater-1.trace")), QByteArray("0 > 4004\n"));
        // The report's own run and its listing's are there too.
        QVERIFY(entries.keys().filter(QStringLiteral("-velandrix-cli-")).size() >= 2);
        // Every other entry must be free of the user name and, ignoring case, of the host name.
        // The planted log is skipped only because it keeps the name in its report bytes.
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            if (entry.key() == QStringLiteral("logs/20000101-000000-000-velandrix-updater-1.log"))
                continue;
            QVERIFY2(!entry.value().contains(user.toUtf8()), qPrintable(entry.key()));
            if (!host.isEmpty())
                QVERIFY2(!QString::fromUtf8(entry.value()).contains(host, Qt::CaseInsensitive), qPrintable(entry.key()));
        }

        // As unzip (and Explorer) read it.
        if (!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
            QCOMPARE(QProcess::execute(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip}), 0);
    }

    // Windows lists the interfaces of units seen before and gone since: the
    // report's listing holds the unit that is there, and no word of them.
    void the_report_lists_no_unit_that_is_gone()
    {
        RunLogFolder folder;
        QTemporaryDir out;
        const QString zip = out.filePath(QStringLiteral("support.zip"));
        // Of the three scenarios, two are marked gone. devices.json must hold a single device
        // line, the one with serial 000000000000000A, then the result line.
        const Run run = run_cli({QStringLiteral("report"), QStringLiteral("--out"), zip},
                                logged(QStringLiteral("app-1.3,gone;bootloader,serial=000000000000000A;current,gone"),
                                       folder));
        QCOMPARE(run.exit_code, 0);
        QString problem;
        const QByteArray devices = zip_entries(zip, &problem).value(QStringLiteral("devices.json"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QList<QByteArray> lines = devices.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("{\"device\":{") && lines[0].contains("\"serial\":\"000000000000000A\""),
                 devices.constData());
        QCOMPARE(lines[1], QByteArray("{\"result\":\"listed\"}"));
    }

    void the_report_goes_into_the_current_folder_by_default()
    {
        RunLogFolder folder;
        QTemporaryDir here;
        Device device = logged(QString(), folder);
        device.working_directory = here.path();
        const Run run = run_cli({QStringLiteral("report")}, device);
        QCOMPARE(run.exit_code, 0);
        const QStringList zips = QDir(here.path()).entryList({QStringLiteral("velandrix-report-*.zip")});
        QCOMPARE(zips.size(), 1);
        // With no --out, the name follows velandrix-report-YYYY-MM-DD-HHMMSS.zip, and the printed
        // line is its full path in the working folder.
        QVERIFY(QRegularExpression(QStringLiteral("^velandrix-report-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.zip$")).match(zips[0]).hasMatch());
        QCOMPARE(run.lines.first(), QDir(here.path()).filePath(zips[0]));
    }

    void a_report_that_cannot_be_written_says_why_data()
    {
        // The out path is relative to the test's log folder, and `why` is the reason expected at
        // the end of the message.
        QTest::addColumn<QString>("out");   // under the test's folder
        QTest::addColumn<QString>("why");
        QTest::newRow("a missing folder") << "no/such/folder/r.zip" << QString::fromUtf8("dossier ou fichier introuvable");
        QTest::newRow("a folder") << "." << QString::fromUtf8("c'est un dossier");
    }

    void a_report_that_cannot_be_written_says_why()
    {
        QFETCH(QString, out);
        QFETCH(QString, why);
        RunLogFolder folder;
        const QString path = QDir(folder.path()).filePath(out);
        const Run run = run_cli({QStringLiteral("report"), QStringLiteral("--out"), path}, logged(QString(), folder));
        QCOMPARE(run.exit_code, 1);
        // The system's reason in French, as the message around it.
        QCOMPARE(run.errors, QString::fromUtf8("velandrix-cli: impossible d'écrire le rapport %1 : %2\n").arg(path, why));
        // A bad option ends with exit 2, while a report that cannot be written ends with exit 1.
        QCOMPARE(run_cli({QStringLiteral("report"), QStringLiteral("--bad")}, logged(QString(), folder)).exit_code, 2);
    }
};

QTEST_GUILESS_MAIN(CliRunLogTest)
#include "test_cli_run_log.moc"
