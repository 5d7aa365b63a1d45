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

void LogPaneWatcher::on_contents_change(int, int chars_removed, int)
{
    // Lines are only removed all at once, when the pane is cleared (Qt tells
    // of an empty document first, then of the removal); the lines it held
    // and that were not reported yet still arrived.
    if (chars_removed > 0 || document->isEmpty()) {
        cleared_unreported += seen_unreported;
        seen_unreported.clear();
        reported_blocks = 0;
    }
    seen_unreported = unreported();
    // An append changes the document more than once; report when it is done.
    if (!scan_pending) {
        scan_pending = true;
        QTimer::singleShot(0, this, &LogPaneWatcher::scan);
    }
}

QStringList LogPaneWatcher::unreported() const
{
    QStringList lines;
    if (document->isEmpty())
        return lines;
    for (QTextBlock block = document->findBlockByNumber(reported_blocks); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

void LogPaneWatcher::scan()
{
    scan_pending = false;
    const QStringList lines = cleared_unreported + unreported();
    cleared_unreported.clear();
    seen_unreported.clear();
    reported_blocks = document->isEmpty() ? 0 : document->blockCount();
    for (const QString &line : lines)
        emit line_arrived(line);
}
