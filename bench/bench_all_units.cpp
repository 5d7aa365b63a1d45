// `update --all` on four units against `update` on one, each unit with the
// full-speed frame clock: each device moves its own reports in each 1 ms
// frame, so four at once should take about as long as one, unless the host
// serialises them. From the first erase to the last restart, as the
// program's own traffic trace times it.

#include "bench/best_of.h"
#include "bench/update_span.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kRuns = 3;
constexpr int kUnits = 4;
constexpr int kPatienceMs = 180000;

long long one_run(int units)
{
    QTemporaryDir dir;
    QStringList bench;
    for (int unit = 0; unit < units; ++unit)
        bench << QStringLiteral("bootloader,usb=fs,restart=20,serial=%1").arg(unit + 1, 16, 10, QLatin1Char('0'));
    const QString trace = dir.filePath(QStringLiteral("hid.trace"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELANDRIX_SIMULATOR"), bench.join(QLatin1Char(';')));
    environment.insert(QStringLiteral("VELANDRIX_SIM_STATE"), dir.path());
    environment.insert(QStringLiteral("VELANDRIX_HID_TRACE"), trace);
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.setStandardOutputFile(QProcess::nullDevice());
    QStringList arguments{QStringLiteral("update"), QStringLiteral("--yes")};
    if (units > 1)
        arguments << QStringLiteral("--all");
    cli.start(QStringLiteral(VELANDRIX_CLI), arguments);
    if (!cli.waitForFinished(kPatienceMs) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
        std::fprintf(stderr, "%s", cli.readAllStandardError().constData());
        return -1;
    }
    return update_span_ms(trace);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const long long one_ms = best_of(kRuns, [] { return one_run(1); });
    const long long all_ms = best_of(kRuns, [] { return one_run(kUnits); });
    if (one_ms <= 0 || all_ms <= 0) {
        std::printf("bench: no figure: an update failed\n");
        return 1;
    }
    std::printf("bench: %d units in %lld ms, one unit in %lld ms, ratio %.2f\n", kUnits, all_ms, one_ms,
                double(all_ms) / double(one_ms));
    return 0;
}
