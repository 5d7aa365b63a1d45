#pragma once

#include "worker/qcommusb.h"

#include <QMainWindow>
#include <QString>

namespace Ui {
class MainWindowForm;
}

// The updater's only window: the log pane, the progress bar and the UPDATE
// button. It owns the worker and runs it from construction to destruction.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    QCommUsb &device_worker() { return worker; }

private slots:
    void slot_status_change(T_UI_REFRESH status);
    void slot_percent_change(int value);
    void slot_log(const QString &line);
    void on_pushButton_update_clicked();

private:
    Ui::MainWindowForm *form;
    QCommUsb worker;
};
