#pragma once

// What one update run must look like, built from the embedded image and the
// frame table alone, never from the code that sends it: the 1 541 reports in
// order, and the log lines and progress values of a run that stops at a
// given frame.

#include "tests/support/simulated_update.h"
#include "tests/support/worker_events.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <cstdint>
#include <vector>

namespace e2e {

using Report = std::array<uint8_t, 65>;

// Positions of the frames within one run.
constexpr int kEraseAt = 0;
constexpr int kBlankCheckAt = 1;
constexpr int kFirstWriteAt = 2;
constexpr int kCompleteAt = kFirstWriteAt + kBlocks;
constexpr int kFirstVerifyAt = kCompleteAt + 1;
constexpr int kSignAt = kFirstVerifyAt + kBlocks;
constexpr int kResetAt = kSignAt + 1;
constexpr int kUpdateFrames = kResetAt + 1;

constexpr int kProgressDone = 0x10000;
constexpr int kProgressFailed = 0;

// The trigger's closing progress value after a run, one way or the other.
inline bool is_run_end(const WorkerEvent &event)
{
    return event.kind == WorkerEvent::Kind::Progress && (event.value == kProgressFailed || event.value == kProgressDone);
}

int write_frame_at(uint32_t block_address);
int verify_frame_at(uint32_t block_address);
uint32_t block_address_of(int frame_index);

// Every report of a complete run, slot byte first.
const std::vector<Report> &expected_update_reports();

// How a run ends: at which frame, and whether that frame's exchange failed
// or its answer held the wrong data (blank check, verify).
struct RunEnd {
    int frame = kResetAt;   // kResetAt: the run reaches the restart and succeeds
    bool wrong_data = false;
};

bool run_succeeds(const RunEnd &end);
// The lines the run logs, its failure line last.
QStringList expected_log(const RunEnd &end);
// The progress values of the run, the trigger's closing value included.
QVector<int> expected_progress(const RunEnd &end);

QString hex_report(const Report &report);

} // namespace e2e
