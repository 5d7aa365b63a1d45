#pragma once

#include <QObject>

class MainWindow;

// The window's part of the run log besides the pane's lines (which the pane's
// one writer tells it): where each connection's road ended.
class WindowRunLog : public QObject
{
    Q_OBJECT

public:
    explicit WindowRunLog(MainWindow &window);
};
