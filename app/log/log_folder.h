#pragma once

#include <QString>

// Where every run of the programs leaves its log: VELANDRIX_LOG_DIR when set,
// else the user's own place for a program's state (Windows
// %LOCALAPPDATA%\Velandrix\logs, elsewhere $XDG_STATE_HOME/velandrix/logs,
// by default ~/.local/state/velandrix/logs).
QString log_folder();

// A run's files share a name: <name>.log and, when kept, <name>.trace. Names
// sort as the runs started.
QString run_file_name(const QString &program);

// Removes the oldest runs' files until at most `keep_runs` runs and
// `max_bytes` remain. Files held open elsewhere (Windows) stay.
void prune_log_folder(const QString &folder, int keep_runs, qint64 max_bytes);
