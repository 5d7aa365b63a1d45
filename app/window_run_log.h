#pragma once

#include <QObject>

class MainWindow;

// The window's part of the run log: each line of its log pane as it
// arrives, and where each connection's road ended.
class WindowRunLog : public QObject
{
    Q_OBJECT

public:
    explicit WindowRunLog(MainWindow &window);
};
