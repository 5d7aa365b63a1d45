#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QProgressBar;

// Tells assistive technology of a progress bar's value at a person's pace,
// where Qt tells it of every change (an update moves the bar 1 537 times in
// a few seconds, and a screen reader would queue each one): a change after a
// quiet time at once, then at most every quarter of a second, when the value
// has reached another tenth of the range or a second has passed. The bar
// itself shows every value.
class ProgressPacing : public QObject
{
    Q_OBJECT

public:
    static constexpr int AT_MOST_EVERY_MS = 250;
    static constexpr int AT_LEAST_EVERY_MS = 1000;

    explicit ProgressPacing(QProgressBar &bar);
    ~ProgressPacing() override;

signals:
    void told(int value);

private:
    void on_value_changed(int value);
    void on_pause_over();
    void tell(int value);
    int tenth(int value) const;

    QProgressBar &bar;
    QTimer pause;   // runs from each told value for AT_MOST_EVERY_MS
    QElapsedTimer since_told;
    int told_value = 0;
};
