#pragma once

#include <QString>

// Milliseconds from the first written report that is not a query to the
// last, in a trace that VELANDRIX_HID_TRACE wrote: the update from its erase
// to its restart, without the search before it or the wait after it.
// -1 when the trace cannot be read or holds no such report.
long long update_span_ms(const QString &trace_path);
