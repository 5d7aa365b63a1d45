#pragma once

#include <QString>

// The system's own words for a failed file operation, as QFile gives them
// (strerror on Linux, FormatMessage on Windows: English unless the system
// speaks French), in French for the French messages they end; a text it
// does not know is given as it is.
QString system_error_in_french(const QString &system_text);
