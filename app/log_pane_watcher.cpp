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
    // Lines are only removed all at once, when the pane is cleared.
    if (chars_removed > 0)
        reported_blocks = 0;
    // An append changes the document more than once; look when it is done.
    if (!scan_pending) {
        scan_pending = true;
        QTimer::singleShot(0, this, &LogPaneWatcher::scan);
    }
}

void LogPaneWatcher::scan()
{
    scan_pending = false;
    if (document->isEmpty()) {
        reported_blocks = 0;
        return;
    }
    for (QTextBlock block = document->findBlockByNumber(reported_blocks); block.isValid(); block = block.next())
        emit line_arrived(block.text());
    reported_blocks = document->blockCount();
}
