#pragma once

// Checks on the reports a device received, for QtTest functions: each one
// fails the running test with the first difference it finds.

#include "expected_update.h"

#include <vector>

namespace e2e {

constexpr uint8_t kQuery = 0x0C;

// The reports without the polling loop's queries.
std::vector<Report> without_queries(const std::vector<Report> &reports);

// Position of the first report with this command at or after `from`, or -1.
int find_command(const std::vector<Report> &reports, uint8_t command, size_t from = 0);

// Every report starts with the slot byte 0x40.
bool all_slotted(const std::vector<Report> &reports, QString *problem);

// reports[at ..] begins with the first `count` frames of a complete run.
bool matches_update(const std::vector<Report> &reports, size_t at, int count, QString *problem);

// A complete run's frames one after another from its first erase, nothing
// between them (another program's query, say), each starting with `slot`
// (over hidraw the device gets report id 0 there).
bool update_in_one_piece(const std::vector<Report> &reports, uint8_t slot, QString *problem);

// The update-mode probe: GET_DATA of the 32 bytes at 0x2000.
bool is_probe(const Report &report);

} // namespace e2e
