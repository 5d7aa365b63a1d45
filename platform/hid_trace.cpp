/*
 * Appends one text line per traced report to a file opened in append mode. The line is built first
 * and only the write and flush run under the mutex, so lines from threads sharing the trace do not
 * interleave. The process-wide trace is created on the first report and kept for the run.
 */
#include "platform/hid_trace.h"

#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

HidTrace::HidTrace(const std::string &path)
{
    // Append mode keeps earlier runs' lines. A failed open leaves file null, which record() checks
    // and active() reports.
    file = std::fopen(path.c_str(), "a");
    if (!file) {
        std::fprintf(stderr, "VELANDRIX_HID_TRACE: cannot write %s (%s); running without a trace\n", path.c_str(),
                     std::strerror(errno));
        return;
    }
    started_us = now_us();
}

HidTrace::~HidTrace()
{
    if (file)
        std::fclose(file);
}

void HidTrace::record(TraceDirection direction, const uint8_t *report, DWORD length)
{
    if (!file)
        return;
    // Whole milliseconds since construction: 2500 µs elapsed gives 2.
    std::string line = std::to_string((now_us() - started_us) / 1000);
    line += ' ';
    line += static_cast<char>(direction);
    line += ' ';
    static const char digits[] = "0123456789abcdef";
    // Two lowercase hex digits per byte, high nibble first: 0x3C gives "3c".
    for (DWORD i = 0; i < length; ++i) {
        line += digits[report[i] >> 4];
        line += digits[report[i] & 0x0F];
    }
    line += '\n';
    std::lock_guard<std::mutex> lock(mutex);
    std::fputs(line.c_str(), file);
    // Flushing each line means it reaches the file even if the process ends abruptly.
    std::fflush(file);
}

void trace_report(TraceDirection direction, const uint8_t *report, DWORD length)
{
    // Read once: the trace covers the whole run or nothing.
    static const std::unique_ptr<HidTrace> process_trace = []() -> std::unique_ptr<HidTrace> {
        const char *path = std::getenv("VELANDRIX_HID_TRACE");
        // An unset or empty variable gives no trace object, so every later report is dropped at
        // once.
        if (!path || !*path)
            return nullptr;
        return std::make_unique<HidTrace>(path);
    }();
    if (process_trace)
        process_trace->record(direction, report, length);
}

} // namespace platform
