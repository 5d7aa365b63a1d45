/*
 * Collects the log pane's lines and hands them to the screen reader in batches. The first line of
 * a batch starts the single-shot timer, and lines arriving within TOGETHER_MS join that batch,
 * separated by newlines. Worker statuses and outcomes choose the kind of the next batch and may
 * flush it early.
 */
#include "app/line_announcer.h"

#include "app/log_pane_lines.h"

#include <QTextEdit>

LineAnnouncer::LineAnnouncer(QTextEdit &pane, QCommUsb &worker) : QObject(&pane), pane(pane)
{
    together.setSingleShot(true);
    together.setInterval(TOGETHER_MS);
    connect(&together, &QTimer::timeout, this, &LineAnnouncer::announce_pending);
    connect(&LogPaneLines::instance(), &LogPaneLines::line_appended, this, &LineAnnouncer::on_line);
    connect(&worker, &QCommUsb::signal_status_change, this, &LineAnnouncer::on_status);
    connect(&worker, &QCommUsb::signal_outcome, this, &LineAnnouncer::on_outcome);
}

void LineAnnouncer::on_line(QTextEdit *written, const QString &line)
{
    // Lines for another pane, lines written while the pane is hidden (before the window shows) and
    // empty lines are dropped.
    if (written != &pane || !pane.isVisible() || line.isEmpty())
        return;
    pending << line;
    // The first line after READY is the invitation, so its whole batch is marked as one.
    if (update_turned_available) {
        update_turned_available = false;
        pending_kind = AnnouncementKind::Invitation;
    }
    if (!together.isActive())
        together.start();
}

void LineAnnouncer::on_status(T_UI_REFRESH status)
{
    if (status != UI_REFRESH_READY)
        return;
    // The lines before the pane was cleared are told first; the next line invites.
    announce_pending();
    update_turned_available = true;
}

void LineAnnouncer::on_outcome(T_UPDATE_OUTCOME outcome)
{
    switch (outcome) {
    case UPDATE_OUTCOME_UP_TO_DATE:
    case UPDATE_OUTCOME_NEWER:
        pending_kind = AnnouncementKind::Result;
        break;
    case UPDATE_OUTCOME_FAILED:
    case UPDATE_OUTCOME_BOOTLOADER_NOT_SUPPORTED:
    case UPDATE_OUTCOME_STANDIN_REFUSED:
        pending_kind = AnnouncementKind::Failure;
        break;
    default:
        return;
    }
    // The outcome follows its line at once; nothing more belongs with it.
    announce_pending();
}

void LineAnnouncer::announce_pending()
{
    together.stop();
    // The kind resets to Line even when nothing is pending, so a kind set by an outcome with no
    // line waiting does not carry over to the next batch.
    const AnnouncementKind kind = pending_kind;
    pending_kind = AnnouncementKind::Line;
    if (pending.isEmpty())
        return;
    const QString text = pending.join(QLatin1Char('\n'));
    pending.clear();
    screen_reader.announce(pane, text, kind);
    emit announced(text, kind);
}
