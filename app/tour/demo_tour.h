#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class MainWindow;
class QWidget;

// Plays the user's part against the window: follows the log pane's lines,
// clicks UPDATE when invited, answers "Oui", and saves a screenshot at each
// step. After a failed update it clicks again, at once or when the device is
// offered again; a second failure ends the tour, with its line on stderr.
// Made before the window, so that it hears the lines the window writes while
// it is built.
class DemoTour : public QObject
{
    Q_OBJECT

public:
    DemoTour(const QString &screenshot_dir, int timeout_ms);

    void start(MainWindow &window);

signals:
    // 0 once the device is up to date; nonzero on a refusal, a second failed
    // update or a time-out.
    void finished(int exit_code);

private:
    void on_line(const QString &line);
    void retry_once_cleared();
    void click_update();
    void answer_confirmation();
    void screenshot(QWidget &widget, const QString &step);
    // The tour cannot end well after `line`: it says so on stderr and ends.
    void end_on(const QString &line);
    void finish(int exit_code);

    MainWindow *window = nullptr;
    QString screenshot_dir;
    int steps_taken = 0;
    int failed_updates = 0;
    bool done = false;
    QTimer timeout;
    QTimer dialog_search;
    QTimer retry_wait;
};
