#include "app/log_pane_watcher.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

LogPaneWatcher::LogPaneWatcher(QTextDocument *document, QObject *parent)
    : QObject(parent),
      document(document)
{
    connect(document, &QTextDocument::contentsChange, this, &LogPaneWatcher::on_contents_change);
}

QStringList LogPaneWatcher::unreported_lines() const
{
    QStringList lines;
    for (QTextBlock block = document->findBlockByNumber(reported_blocks); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

void LogPaneWatcher::on_contents_change(int, int chars_removed, int)
{
    // Lines are only removed all at once, when the pane is cleared; what it
    // held is gone by now, so it is kept at every other edit.
    if (chars_removed > 0) {
        cleared_unreported += latest_unreported;
        latest_unreported.clear();
        reported_blocks = 0;
    } else if (!document->isEmpty()) {
        latest_unreported = unreported_lines();
    }
    // An append changes the document more than once; look when it is done.
    if (!scan_pending) {
        scan_pending = true;
        QTimer::singleShot(0, this, &LogPaneWatcher::scan);
    }
}

void LogPaneWatcher::scan()
{
    scan_pending = false;
    QStringList lines = cleared_unreported;
    cleared_unreported.clear();
    latest_unreported.clear();
    if (!document->isEmpty()) {
        lines += unreported_lines();
        reported_blocks = document->blockCount();
    } else {
        reported_blocks = 0;
    }
    for (const QString &line : lines)
        emit line_arrived(line);
}
