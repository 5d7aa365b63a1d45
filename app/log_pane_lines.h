#pragma once

#include <QObject>
#include <QString>

class QTextEdit;

// The one place where a window's log pane gains a line or is cleared. The
// run log is told here, and whoever else follows the pane (the tour, screen
// readers) hears it from here, in order, as it happens: nobody reads the pane
// back. Process-wide like the run log, since the window writes its first
// lines in its constructor, before anyone could listen to the window itself.
class LogPaneLines : public QObject
{
    Q_OBJECT

public:
    static LogPaneLines &instance();

    void append(QTextEdit &pane, const QString &line);
    void clear(QTextEdit &pane);

signals:
    void line_appended(QTextEdit *pane, const QString &line);
    void cleared(QTextEdit *pane);

private:
    LogPaneLines() = default;
};
