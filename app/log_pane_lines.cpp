#include "app/log_pane_lines.h"

#include "app/log/run_log.h"

#include <QTextEdit>

LogPaneLines &LogPaneLines::instance()
{
    // Never destroyed: a window may still write while the process leaves.
    static LogPaneLines *const the_lines = new LogPaneLines;
    return *the_lines;
}

void LogPaneLines::append(QTextEdit &pane, const QString &line)
{
    pane.append(line);
    RunLog::line(line);
    emit line_appended(&pane, line);
}

void LogPaneLines::clear(QTextEdit &pane)
{
    pane.clear();
    RunLog::line(QStringLiteral("[pane cleared]"));
    emit cleared(&pane);
}
