#pragma once

#include <QObject>
#include <QString>

class QMenu;
class QTextEdit;

// The log pane's context menu: copy the pane, save the run's log, open the
// log folder, and write a report for support.
class LogPaneMenu : public QObject
{
    Q_OBJECT

public:
    explicit LogPaneMenu(QTextEdit *pane);

    // The menu as it pops up, for whoever shows it.
    QMenu *build();

    void copy_log();
    // The run's log when there is one, else the pane's text. False when the
    // file cannot be written.
    bool save_log_to(const QString &path);
    // False (with *error) when the report cannot be written.
    bool create_report_at(const QString &path, QString *error);

private:
    void save_log();
    void open_log_folder();
    void create_report();

    QTextEdit *pane;
};
