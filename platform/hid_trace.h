#pragma once

// The traffic trace: with VELANDRIX_HID_TRACE=<file>, every report handed to
// WriteFile and every report a ReadFile delivered is appended to the file as
// `<ms since the trace began> <'>' written | '<' read> <hex of the buffer>`.

#include "platform/win32_api.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace platform {

enum class TraceDirection : char { Written = '>', Read = '<' };

class HidTrace {
public:
    // Appends to `path`; when the file cannot be opened, says so once on
    // stderr and records nothing.
    explicit HidTrace(const std::string &path);
    ~HidTrace();
    HidTrace(const HidTrace &) = delete;
    HidTrace &operator=(const HidTrace &) = delete;

    bool active() const { return file != nullptr; }
    void record(TraceDirection direction, const uint8_t *report, DWORD length);

private:
    std::mutex mutex;
    std::FILE *file = nullptr;
    int64_t started_us = 0;
};

// Records into the process's trace, if VELANDRIX_HID_TRACE names one.
void trace_report(TraceDirection direction, const uint8_t *report, DWORD length);

} // namespace platform
