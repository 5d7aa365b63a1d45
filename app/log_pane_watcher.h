#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QTextDocument;

// Reports each line that reaches a log pane, once, after the edit that added
// it is complete. The pane only ever grows by whole lines or is cleared; a
// line cleared before the look is still reported.
class LogPaneWatcher : public QObject
{
    Q_OBJECT

public:
    explicit LogPaneWatcher(QTextDocument *document, QObject *parent = nullptr);

    // Reports the lines not reported yet.
    void scan();

signals:
    void line_arrived(const QString &line);

private:
    void on_contents_change(int position, int chars_removed, int chars_added);
    QStringList unreported_lines() const;

    QTextDocument *document;
    int reported_blocks = 0;
    bool scan_pending = false;
    // The unreported lines as of the last edit, and those a clear took away
    // before the look: a busy window can take the next line, clear the
    // pane and show another before it looks.
    QStringList latest_unreported;
    QStringList cleared_unreported;
};
