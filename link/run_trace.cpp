/*
 * Keeps one run's trace file. record turns each report into a line, holds back an outgoing query
 * until its answer arrives, and drops the pair when it equals the previous pair. write enforces
 * the byte cap. install_run_trace publishes one RunTrace through an atomic pointer that
 * record_in_run_trace reads on every report.
 */
#include "link/run_trace.h"

#include "link/bl_frame.h"

#include <atomic>

RunTrace::RunTrace(const QString &path, qint64 max_bytes) : file(path), max_bytes(max_bytes)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QueryPerformanceFrequency(&ticks_per_second);
    QueryPerformanceCounter(&started);
}

long long RunTrace::elapsed_ms() const
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return (now.QuadPart - started.QuadPart) * 1000 / ticks_per_second.QuadPart;
}

QByteArray RunTrace::line_at(long long ms, TraceDirection direction, const QByteArray &hex) const
{
    return QByteArray::number(ms) + ' ' + static_cast<char>(direction) + ' ' + hex + '\n';
}

void RunTrace::write(const QByteArray &line)
{
    if (capped)
        return;
    // Once a line would pass the cap, recording stops for good, even for shorter lines that come
    // later: with max_bytes 100 and 90 already written, a 20-byte line sets capped and nothing
    // more is written.
    if (written + line.size() > max_bytes) {
        capped = true;
        return;
    }
    written += line.size();
    // Line by line, so that the trace survives a crash or a pulled plug.
    file.write(line);
    file.flush();
}

void RunTrace::flush_held_query()
{
    if (held_query.isEmpty())
        return;
    write(line_at(held_query_ms, TraceDirection::Written, held_query));
    // Unanswered: the next answer starts a new pair.
    last_query.clear();
    held_query.clear();
}

void RunTrace::record(TraceDirection direction, const unsigned char *report, DWORD length)
{
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(report), int(length)).toHex();
    // report[0] is the slot byte, so the frame's command sits at index 1.
    const bool query = length > 1 && report[1] == BL_CMD_QUERY_INFO;
    std::lock_guard<std::mutex> lock(mutex);
    if (!file.isOpen())
        return;
    const long long ms = elapsed_ms();
    if (direction == TraceDirection::Written) {
        // A query still held when another write comes got no answer; it is written now with its
        // own time stamp.
        flush_held_query();
        if (query) {
            held_query = hex;
            held_query_ms = ms;
            return;
        }
        driven = true;
        write(line_at(ms, direction, hex));
        return;
    }
    if (!held_query.isEmpty()) {
        // Only an exact repeat of both the query and its answer is dropped; either way this pair
        // becomes the one the next pair is compared with.
        const bool repeats = held_query == last_query && hex == last_answer;
        if (!repeats) {
            write(line_at(held_query_ms, TraceDirection::Written, held_query));
            write(line_at(ms, direction, hex));
        }
        last_query = held_query;
        last_answer = hex;
        held_query.clear();
        return;
    }
    write(line_at(ms, direction, hex));
}

void RunTrace::close()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!file.isOpen())
        return;
    flush_held_query();
    file.close();
}

bool RunTrace::device_was_driven() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return driven;
}

bool RunTrace::truncated() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return capped;
}

namespace {
std::atomic<RunTrace *> installed_run_trace{nullptr};
}

void install_run_trace(RunTrace *trace)
{
    installed_run_trace.store(trace);
}

void record_in_run_trace(TraceDirection direction, const unsigned char *report, DWORD length)
{
    if (RunTrace *trace = installed_run_trace.load())
        trace->record(direction, report, length);
}
