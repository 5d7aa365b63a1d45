#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QTextDocument;

// Reports each line that reaches a log pane, once, after the edit that added
// it is complete. The pane only ever grows by whole lines or is cleared.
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
    QStringList unreported() const;

    QTextDocument *document;
    int reported_blocks = 0;
    // The unreported lines as the last complete edit left them: a clear that
    // comes before the scan must not take them along.
    QStringList seen_unreported;
    QStringList cleared_unreported;
    bool scan_pending = false;
};
