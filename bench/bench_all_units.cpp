// `update --all` on four units against `update` on one, each unit with the
// full-speed frame clock: each device moves its own reports in each 1 ms
// frame, so four at once should take about as long as one, unless the host
// serialises them. From the first erase to the last restart, as the
// program's own traffic trace times it.
//
// Each run is velandrix-cli's own code in a child of this program, whose bus
// times every transfer of every unit: what each unit's update took above its
// floor is split into the simulator's part (its completions later than the
// model says) and the program's (its turnarounds), see update_breakdown.h.

#include "bench/best_of.h"
#include "bench/update_breakdown.h"
#include "bench/update_span.h"

#include "app/cli/cli_program.h"
#include "app/configured_backend.h"
#include "app/program_lock_file.h"
#include "platform/bus.h"
#include "sim/simulated_bench.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <optional>

namespace {

constexpr int kDefaultRuns = 5;
constexpr int kUnits = 4;
constexpr int kPatienceMs = 180000;
// The child's first arguments: this, then the file for its timings; the rest is velandrix-cli's.
constexpr char kTimedCli[] = "--timed-cli";

std::shared_ptr<bench::TimedLink> timed_bus;

// The child: velandrix-cli with its timed bus; every connection's transfers
// written to `times_path`, one line each: connection, w or r, command, start, completion.
int run_timed_cli(int argc, char *argv[])
{
    const QString times_path = QString::fromLocal8Bit(argv[2]);
    std::vector<char *> cli_arguments{argv[0]};
    cli_arguments.insert(cli_arguments.end(), argv + 3, argv + argc);
    const int code = run_cli_program(static_cast<int>(cli_arguments.size()), cli_arguments.data());
    QFile times(times_path);
    if (!timed_bus || !times.open(QIODevice::WriteOnly))
        return 1;
    const std::vector<std::vector<bench::TransferTimes>> connections = timed_bus->connections();
    for (size_t connection = 0; connection < connections.size(); ++connection) {
        for (const bench::TransferTimes &transfer : connections[connection])
            times.write(QStringLiteral("%1 %2 %3 %4 %5\n")
                            .arg(connection)
                            .arg(transfer.write ? QLatin1Char('w') : QLatin1Char('r'))
                            .arg(transfer.command)
                            .arg(transfer.started)
                            .arg(transfer.completed)
                            .toLatin1());
    }
    return code;
}

std::vector<std::vector<bench::TransferTimes>> read_times(const QString &path)
{
    std::vector<std::vector<bench::TransferTimes>> connections;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return connections;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 5)
            continue;
        const size_t connection = fields[0].toULong();
        if (connections.size() <= connection)
            connections.resize(connection + 1);
        connections[connection].push_back({fields[1] == "w", static_cast<uint8_t>(fields[2].toUInt()),
                                           fields[3].toLongLong(), fields[4].toLongLong()});
    }
    return connections;
}

struct Run {
    long long span_ms = -1;   // as the program's trace times it
    std::vector<bench::UpdateBreakdown> units;
};

std::optional<Run> one_run(int units)
{
    QTemporaryDir dir;
    QStringList bench;
    for (int unit = 0; unit < units; ++unit)
        bench << QStringLiteral("bootloader,usb=fs,restart=20,serial=%1").arg(unit + 1, 16, 10, QLatin1Char('0'));
    const QString trace = dir.filePath(QStringLiteral("hid.trace"));
    const QString times = dir.filePath(QStringLiteral("transfers.txt"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELANDRIX_SIMULATOR"), bench.join(QLatin1Char(';')));
    environment.insert(QStringLiteral("VELANDRIX_SIM_STATE"), dir.path());
    environment.insert(QStringLiteral("VELANDRIX_HID_TRACE"), trace);
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.setStandardOutputFile(QProcess::nullDevice());
    QStringList arguments{QLatin1String(kTimedCli), times, QStringLiteral("update"), QStringLiteral("--yes")};
    if (units > 1)
        arguments << QStringLiteral("--all");
    cli.start(QCoreApplication::applicationFilePath(), arguments);
    if (!cli.waitForFinished(kPatienceMs) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
        std::fprintf(stderr, "%s", cli.readAllStandardError().constData());
        return std::nullopt;
    }
    Run run;
    run.span_ms = update_span_ms(trace);
    std::string problem;
    const sim::TransferTiming timing =
        sim::TransferTiming::for_config(*sim::parse_config(bench.front().toStdString(), &problem));
    for (const std::vector<bench::TransferTimes> &connection : read_times(times)) {
        if (const std::optional<bench::UpdateBreakdown> unit = bench::break_down_update(connection, timing))
            run.units.push_back(*unit);
    }
    if (run.span_ms < 0 || run.units.size() != size_t(units))
        return std::nullopt;
    return run;
}

// The shortest of `runs`.
std::optional<Run> best_run(int runs, int units)
{
    std::optional<Run> best;
    for (int i = 0; i < runs; ++i) {
        const std::optional<Run> run = one_run(units);
        if (!run)
            return std::nullopt;
        if (!best || run->span_ms < best->span_ms)
            best = run;
    }
    return best;
}

struct Parts {
    double floor_ms = 0;
    double simulator_ms = 0;
    double program_ms = 0;
    double start_spread_ms = 0;
};

// Each unit's parts, averaged over the units.
Parts parts_of(const Run &run)
{
    Parts parts;
    platform::Micros first = run.units.front().started;
    platform::Micros last = first;
    for (const bench::UpdateBreakdown &unit : run.units) {
        parts.floor_ms += unit.floor_us / 1000.0 / run.units.size();
        parts.simulator_ms += unit.simulator_part_us() / 1000.0 / run.units.size();
        parts.program_ms += unit.program_part_us() / 1000.0 / run.units.size();
        first = std::min(first, unit.started);
        last = std::max(last, unit.started);
    }
    parts.start_spread_ms = (last - first) / 1000.0;
    return parts;
}

QByteArray load_average()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

} // namespace

// The child's bus: the simulated devices that VELANDRIX_SIMULATOR describes,
// behind a link that times their transfers, in place of the program's own.
bool install_configured_backend()
{
    install_program_lock(true);
    bool unreadable_recording = false;
    auto kests = sim::simulated_kests_from_environment(&unreadable_recording);
    timed_bus = std::make_shared<bench::TimedLink>(std::make_shared<sim::SimulatedBench>(std::move(kests)));
    platform::install_backend(timed_bus);
    return !unreadable_recording;
}

// bench_all_units [runs]: the best of `runs` for each.
int main(int argc, char *argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], kTimedCli) == 0)
        return run_timed_cli(argc, argv);
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    const QByteArray load_before = load_average();
    const std::optional<Run> one = best_run(runs, 1);
    const std::optional<Run> all = one ? best_run(runs, kUnits) : std::nullopt;
    if (!one || !all) {
        std::printf("bench: no figure: an update failed\n");
        return 1;
    }
    std::printf("bench: %d units in %lld ms, one unit in %lld ms, ratio %.3f\n", kUnits, all->span_ms, one->span_ms,
                double(all->span_ms) / double(one->span_ms));
    const Parts one_parts = parts_of(*one);
    const Parts all_parts = parts_of(*all);
    std::printf("bench: above each unit's floor of %.0f ms: %d at once %.1f ms the simulator's, %.1f ms the "
                "program's (started %.1f ms apart); one alone %.1f ms the simulator's, %.1f ms the program's\n",
                all_parts.floor_ms, kUnits, all_parts.simulator_ms, all_parts.program_ms, all_parts.start_spread_ms,
                one_parts.simulator_ms, one_parts.program_ms);
    std::printf("bench: best of %d runs each, load average %s before, %s after, on %d cores\n", runs,
                load_before.constData(), load_average().constData(), QThread::idealThreadCount());
    return 0;
}
