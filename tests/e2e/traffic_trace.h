#pragma once

// The file that VELANDRIX_HID_TRACE names, read back: one line per report,
// `<ms> > <hex>` for a written one and `<ms> < <hex>` for one that was read.

#include "expected_update.h"

#include <QString>

#include <vector>

namespace e2e {

struct TracedReport {
    bool written = true;
    Report report{};
};

// Empty with *problem set when a line is malformed or a report is not 65 bytes.
std::vector<TracedReport> read_trace(const QString &path, QString *problem);

std::vector<Report> written_reports(const std::vector<TracedReport> &trace);

// The trace holds one complete update, exactly: from its erase on, the 1 541
// written reports of the frame table, each answer read right after its
// request, and the answers holding the erased block and then the image.
bool holds_whole_update(const std::vector<TracedReport> &trace, QString *problem);

} // namespace e2e
