#pragma once

// The traffic trace: with VELANDRIX_HID_TRACE=<file>, every report handed to
// WriteFile and every report a ReadFile delivered is appended to the file as
// `<ms since the trace began> <'>' written | '<' read> <hex of the buffer>`.
// It lives in the link, above the system's services, so that it records the
// same lines on every platform.

#include "platform/windows_services.h"

#include <QFile>
#include <QString>

#include <mutex>

enum class TraceDirection : char { Written = '>', Read = '<' };

class HidTrace {
public:
    // Appends to `path`; when the file cannot be opened, says so once on
    // stderr and records nothing.
    explicit HidTrace(const QString &path);
    HidTrace(const HidTrace &) = delete;
    HidTrace &operator=(const HidTrace &) = delete;

    void record(TraceDirection direction, const unsigned char *report, DWORD length);

private:
    std::mutex mutex;
    QFile file;
    LARGE_INTEGER started{};
    LARGE_INTEGER ticks_per_second{};
};

// Records into the process's trace, if VELANDRIX_HID_TRACE names one, and
// into the run's own (run_trace.h).
void trace_report(TraceDirection direction, const unsigned char *report, DWORD length);
