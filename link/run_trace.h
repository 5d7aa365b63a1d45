#pragma once

// The traffic of one run, kept beside the run's log in the lines of
// VELANDRIX_HID_TRACE. An idle query whose answer repeats the one before is
// left out (a replay answers as many of them as come), so that a long idle
// run does not grow its trace; past a cap the file grows no more.

#include "link/hid_trace.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <mutex>

class RunTrace {
public:
    // Creates `path`; when it cannot, active() is false and nothing is recorded.
    explicit RunTrace(const QString &path, qint64 max_bytes);
    RunTrace(const RunTrace &) = delete;
    RunTrace &operator=(const RunTrace &) = delete;

    bool active() const { return file.isOpen(); }
    void record(TraceDirection direction, const unsigned char *report, DWORD length);
    // Writes what is held back and closes the file.
    void close();

    // True once a report other than the query was written: the device was
    // asked to do something (switch mode, erase, write...).
    bool device_was_driven() const;
    // True when the cap stopped the recording.
    bool truncated() const;

private:
    QByteArray line_at(long long ms, TraceDirection direction, const QByteArray &hex) const;
    long long elapsed_ms() const;
    void write(const QByteArray &line);
    void flush_held_query();

    mutable std::mutex mutex;
    QFile file;
    const qint64 max_bytes;
    qint64 written = 0;
    bool capped = false;
    bool driven = false;
    LARGE_INTEGER started{};
    LARGE_INTEGER ticks_per_second{};
    // A query waiting for its answer, to see whether the pair repeats the last.
    QByteArray held_query;
    long long held_query_ms = 0;
    QByteArray last_query;
    QByteArray last_answer;
};

// Records into `trace` too from now on (null: no longer). The trace must
// outlive every device thread that may still report.
void install_run_trace(RunTrace *trace);
// Records into the installed run trace, if any.
void record_in_run_trace(TraceDirection direction, const unsigned char *report, DWORD length);
