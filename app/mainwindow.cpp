/*
 * Builds the window from its form, wires the worker's status, log and progress signals to its
 * slots, fills the pane with the connection instructions and starts the worker. Every change to
 * the pane goes through LogPaneLines, so the run log and any listeners see it. Only a ready status
 * enables the UPDATE button, and a disconnection disables it; confirming the button sets the
 * worker's update request.
 */
#include "app/mainwindow.h"

#include "app/connection_instructions.h"
#include "app/log_pane_lines.h"
#include "app/log_pane_menu.h"
#include "worker/progress_scale.h"
#include "ui_mainwindowform.h"

#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

// While set, the next logged line first clears the pane: the worker's first
// line replaces the instructions.
static int log_clear_pending = 1;

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent),
      form(new Ui::MainWindowForm),
      worker(nullptr)
{
    // The window icon below is read from this resource, so the resource is registered first.
    Q_INIT_RESOURCE(velandrix_updater);

    form->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/icons/velandrix-updater.png")));
    setWindowTitle(QStringLiteral("Velandrix updater V%1.%2")
                       .arg(qlonglong{VELANDRIX_VERSION_MAJOR}, 0, 10, QLatin1Char(' '))
                       .arg(qlonglong{VELANDRIX_VERSION_MINOR}, 0, 10, QLatin1Char(' ')));

    connect(&worker, SIGNAL(signal_status_change(T_UI_REFRESH)), this, SLOT(slot_status_change(T_UI_REFRESH)));
    connect(&worker, SIGNAL(signal_log(QString)), this, SLOT(slot_log(QString)));
    connect(&worker, SIGNAL(signal_progress_change(int)), this, SLOT(slot_percent_change(int)));

    new LogPaneMenu(form->textEdit_log);

    form->progressBar->setValue(0);
    form->progressBar->setRange(0, PROGRESS_FULL_SCALE);

    for (const char *line : CONNECTION_INSTRUCTIONS)
        slot_log(QString::fromUtf8(line));
    // The first instruction line cleared the still-empty pane and reset the flag; setting it again
    // makes the worker's first line wipe out the instructions.
    log_clear_pending = 1;

    worker.start();
}

MainWindow::~MainWindow()
{
    // An update in progress is abandoned: the device stays in update mode.
    worker.stop();
    // Deleted only after the worker has stopped, since the slots it drives write to the form's
    // widgets.
    delete form;
}

void MainWindow::slot_status_change(T_UI_REFRESH status)
{
    switch (status) {
    case UI_REFRESH_READY:
        LogPaneLines::instance().clear(*form->textEdit_log);
        form->pushButton_update->setEnabled(true);
        break;
    // Disconnected: a fixed line is added, and no update can be asked for until the next ready
    // status.
    case UI_REFRESH_DISCONNECTED:
        LogPaneLines::instance().append(*form->textEdit_log, QString::fromUtf8(DISCONNECTED_LINE));
        form->pushButton_update->setEnabled(false);
        break;
    default:
        break;
    }
}

void MainWindow::slot_percent_change(int value)
{
    form->progressBar->setValue(value);
}

void MainWindow::slot_log(const QString &line)
{
    if (log_clear_pending) {
        LogPaneLines::instance().clear(*form->textEdit_log);
        log_clear_pending = 0;
    }
    LogPaneLines::instance().append(*form->textEdit_log, line);
}

void MainWindow::on_pushButton_update_clicked()
{
    // No parent: the dialog is application-modal.
    QMessageBox confirmation;
    confirmation.setText(QString::fromUtf8("\nVoulez-vous effectuer la mise à jour ?\n"));
    confirmation.setWindowTitle(QStringLiteral("Velandrix updater"));
    confirmation.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    confirmation.setDefaultButton(QMessageBox::Yes);
    confirmation.button(QMessageBox::Yes)->setText(QStringLiteral("Oui"));
    confirmation.button(QMessageBox::No)->setText(QStringLiteral("Non"));
    if (confirmation.exec() == QMessageBox::Yes)
        worker.update_request = 1;
}
