/*
 * Holds back Qt's own value-change events for paced bars through one process-wide accessibility
 * update handler, and lets each ProgressPacing send its own event when its timing allows. The
 * first pacer installs the handler and chains it to whatever handler was there before; every other
 * event goes on unchanged.
 */
#include "app/progress_pacing.h"

#include <QAccessible>
#include <QProgressBar>
#include <QSet>

namespace {

QSet<const QObject *> &paced_bars()
{
    static QSet<const QObject *> bars;
    return bars;
}

bool handler_installed = false;
QAccessible::UpdateHandler next_handler = nullptr;
void hold_back_paced_values(QAccessibleEvent *event);

// What would have happened to the event without our handler. (A table's
// model change would be applied to the table twice; the program shows none.)
void pass_on(QAccessibleEvent *event)
{
    if (next_handler) {
        next_handler(event);
        return;
    }
    // updateAccessibility hands each event to the installed handler, so ours is taken out for the
    // call; otherwise the event would come straight back here.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(hold_back_paced_values);
}

// Qt's own event for each change of a paced bar stays here.
void hold_back_paced_values(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::ValueChanged && paced_bars().contains(event->object()))
        return;
    pass_on(event);
}

} // namespace

ProgressPacing::ProgressPacing(QProgressBar &bar) : QObject(&bar), bar(bar)
{
    if (!handler_installed) {
        handler_installed = true;
        next_handler = QAccessible::installUpdateHandler(hold_back_paced_values);
    }
    paced_bars().insert(&bar);
    pause.setSingleShot(true);
    pause.setInterval(AT_MOST_EVERY_MS);
    connect(&pause, &QTimer::timeout, this, &ProgressPacing::on_pause_over);
    connect(&bar, &QProgressBar::valueChanged, this, &ProgressPacing::on_value_changed);
    told_value = bar.value();
}

ProgressPacing::~ProgressPacing()
{
    paced_bars().remove(&bar);
}

void ProgressPacing::on_value_changed(int value)
{
    // While the pause runs, a change only shows on the bar; on_pause_over later picks up the
    // latest value.
    if (!pause.isActive())
        tell(value);
}

void ProgressPacing::on_pause_over()
{
    const int value = bar.value();
    if (value == told_value)
        return;
    // For a bar of 0..1000 told at 320, a value of 350 is in the same tenth (3), so if less than a
    // second has passed the pause restarts; a value of 400 (tenth 4) is told at once.
    if (tenth(value) != tenth(told_value) || since_told.elapsed() >= AT_LEAST_EVERY_MS)
        tell(value);
    else
        pause.start();
}

void ProgressPacing::tell(int value)
{
    told_value = value;
    since_told.restart();
    pause.start();
    QAccessibleValueChangeEvent event(&bar, value);
    pass_on(&event);
    emit told(value);
}

int ProgressPacing::tenth(int value) const
{
    const qint64 range = qint64(bar.maximum()) - bar.minimum();
    return range > 0 ? int(10 * (qint64(value) - bar.minimum()) / range) : 0;
}
