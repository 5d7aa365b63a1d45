/*
 * Writes the trace named by VELANDRIX_HID_TRACE: trace_report builds one HidTrace for the process
 * on first use and hands it each report, then passes the same report to the run trace too. Each
 * line is stamped in milliseconds since the trace was constructed.
 */
#include "link/hid_trace.h"

#include "link/run_trace.h"

#include <QByteArray>

#include <cstdio>
#include <memory>

HidTrace::HidTrace(const QString &path) : file(path)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "VELANDRIX_HID_TRACE: cannot write %s (%s); running without a trace\n",
                     qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return;
    }
    // The counter and its frequency are read only when the file opened; record returns early
    // otherwise, so its division never sees a zero frequency.
    QueryPerformanceFrequency(&ticks_per_second);
    QueryPerformanceCounter(&started);
}

void HidTrace::record(TraceDirection direction, const unsigned char *report, DWORD length)
{
    if (!file.isOpen())
        return;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // Ticks to milliseconds: 30000 ticks at 10000000 per second give 3.
    const long long elapsed_ms = (now.QuadPart - started.QuadPart) * 1000 / ticks_per_second.QuadPart;
    QByteArray line = QByteArray::number(elapsed_ms);
    line += ' ';
    line += static_cast<char>(direction);
    line += ' ';
    line += QByteArray::fromRawData(reinterpret_cast<const char *>(report), int(length)).toHex();
    line += '\n';
    // The line is built outside the lock; only the write and flush are serialised, so lines from
    // several threads never mix.
    std::lock_guard<std::mutex> lock(mutex);
    // Line by line, so that the trace survives a crash or a pulled plug.
    file.write(line);
    file.flush();
}

void trace_report(TraceDirection direction, const unsigned char *report, DWORD length)
{
    // Read once: the trace covers the whole run or nothing.
    static const std::unique_ptr<HidTrace> process_trace = []() -> std::unique_ptr<HidTrace> {
        const QString path = qEnvironmentVariable("VELANDRIX_HID_TRACE");
        if (path.isEmpty())
            return nullptr;
        return std::make_unique<HidTrace>(path);
    }();
    if (process_trace)
        process_trace->record(direction, report, length);
    record_in_run_trace(direction, report, length);
}
