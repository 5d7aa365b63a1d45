#pragma once

#include "app/screen_reader.h"
#include "worker/qcommusb.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QTextEdit;

// Has screen readers say each line that the window's log pane receives, as
// it arrives and whatever has the focus, once: lines that come within a
// moment of each other are said together, so that none cuts another short.
// A failure and the road's end are told as such, the invitation as UPDATE
// turns available. The lines written before the window shows are what a
// screen reader finds in the pane as the window opens; they are not told.
class LineAnnouncer : public QObject
{
    Q_OBJECT

public:
    static constexpr int TOGETHER_MS = 100;

    LineAnnouncer(QTextEdit &pane, QCommUsb &worker);

signals:
    void announced(const QString &text, AnnouncementKind kind);

private:
    void on_line(QTextEdit *pane, const QString &line);
    void on_status(T_UI_REFRESH status);
    void on_outcome(T_UPDATE_OUTCOME outcome);
    void announce_pending();

    QTextEdit &pane;
    ScreenReader screen_reader;
    QStringList pending;
    AnnouncementKind pending_kind = AnnouncementKind::Line;
    bool update_turned_available = false;
    QTimer together;
};
