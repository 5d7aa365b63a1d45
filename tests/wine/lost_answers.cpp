// How often an answer of the faked Kest I is lost under Wine, for
// velandrix-cli.exe and for bare-update.exe (the same update's traffic with
// nothing of ours around it), in alternate runs on fresh devices under the
// same load. Not a test: figures, for as many rounds as asked.
//
//   umockdev-wrapper wine_lost_answers [rounds, default 10] [Wine prefix]
//
// In a Wine prefix of its own beside the tests' (made at the start), so
// that it may run while they do; several at once each need their own.
// One line per run, then a summary per program. A loss is a read that timed
// out although the faked node had handed every answer of the device to Wine.

#include "wine_program.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>

using umockdev_test::HidrawRig;
using umockdev_test::Leaving;
using umockdev_test::ProgramRun;

namespace {

constexpr int patience_ms = 300000;

struct Program {
    Program(const char *name, const QString &path, const QStringList &arguments)
        : name(name), path(path), arguments(arguments)
    {
    }
    const char *name;
    QString path;
    QStringList arguments;
    int runs = 0;
    int updated = 0;
    int lost = 0;      // a read timed out, every answer handed to Wine
    int other = 0;     // anything else
    QStringList lost_at;
    bool keeps_a_log = false;
};

QString load_average()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0)
                                          : QStringLiteral("?");
}

// The address of the failed read, from either program's lines.
QString failed_address(const QStringList &lines)
{
    const QRegularExpression address(QStringLiteral("(?:relecture à l'adresse|read failed at) (0x[0-9A-F]{4})"));
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = address.match(line);
        if (match.hasMatch())
            return match.captured(1);
    }
    return QString();
}

// The prefix keeps only the last runs' logs: the one of a failed run is
// printed before the next runs rotate it away.
void print_newest_run_log(const QString &prefix)
{
    const QStringList logs = wine_test::windows_run_logs(QStringLiteral(".log"), prefix);
    QFile log(logs.isEmpty() ? QString() : logs.last());
    if (log.open(QIODevice::ReadOnly))
        std::printf("--- the newest run log, %s:\n%s\n", qPrintable(logs.last()), log.readAll().constData());
    else
        std::printf("--- no run log in the prefix\n");
}

void run_once(Program &program, int round, const QString &prefix)
{
    HidrawRig rig(Leaving::Announced);
    umockdev_test::HidrawDevice &device = rig.add_kest("bootloader");
    wine_test::WineSession wine(rig, prefix);
    const QString load = load_average();
    const std::unique_ptr<ProgramRun> run = wine.start(program.path, program.arguments);
    const bool ended = run->wait_for_exit(patience_ms);
    const QStringList lines = run->output_lines() + run->debug_lines();
    ++program.runs;
    QString outcome;
    if (ended && run->exit_code() == 0) {
        ++program.updated;
        outcome = QStringLiteral("updated");
    } else if (lines.contains(QStringLiteral("ReadFile Timeout")) && device.reports_unread() == 0) {
        ++program.lost;
        const QString at = failed_address(lines);
        program.lost_at << at;
        outcome = QStringLiteral("answer lost at %1").arg(at);
        // bare-update.exe waits on and tells whether Wine was late or lost it.
        const QStringList after = lines.filter(QStringLiteral(" after its time-out"));
        if (!after.isEmpty())
            outcome += QStringLiteral(" (%1)").arg(after.first());
    } else {
        ++program.other;
        outcome = QStringLiteral("failed (exit %1)").arg(run->exit_code());
        run->explained(false);
        if (program.keeps_a_log)
            print_newest_run_log(prefix);
    }
    std::printf("round %d %s: %s; load %s; reports read %d, unread %d\n", round, program.name, qPrintable(outcome),
                qPrintable(load), device.reports_read(), device.reports_unread());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10;
    const QString prefix = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(VELANDRIX_LOST_ANSWERS_PREFIX);
    if (QProcess::execute(QStringLiteral(VELANDRIX_WINE_PREFIX_SCRIPT), {prefix}) != 0) {
        std::printf("the Wine prefix %s could not be made\n", qPrintable(prefix));
        return 1;
    }
    Program ours{"velandrix-cli.exe", wine_test::windows_program(QStringLiteral("velandrix-cli.exe")),
                 {QStringLiteral("update"), QStringLiteral("--yes")}};
    ours.keeps_a_log = true;
    Program bare{"bare-update.exe", wine_test::windows_program(QStringLiteral("bare-update.exe")), {}};
    for (int round = 1; round <= rounds; ++round) {
        // Each goes first in every other round.
        Program &first = round % 2 ? ours : bare;
        Program &second = round % 2 ? bare : ours;
        run_once(first, round, prefix);
        run_once(second, round, prefix);
    }
    for (const Program *program : {&ours, &bare}) {
        std::printf("%s: %d runs, %d updated, %d answers lost (%s), %d other failures\n", program->name, program->runs,
                    program->updated, program->lost, qPrintable(program->lost_at.join(QLatin1Char(' '))), program->other);
    }
    return 0;
}
