/*
 * Starts the run log before the window exists, so the lines the window's constructor writes are
 * kept. The log is finished only after the window's scope has ended and its destructor has run,
 * since lines written after finish are lost. Warnings always reach the screen.
 */
#include "app/configured_backend.h"
#include "app/high_dpi.h"
#include "app/log/run_log.h"
#include "app/mainwindow.h"
#include "app/qt_translation.h"
#include "app/window_run_log.h"

#include <QApplication>
#include <QLoggingCategory>

int main(int argc, char *argv[])
{
    enable_high_dpi_scaling();
    QApplication application(argc, argv);
    install_qt_translation();
    // The debug lines reach the screen as Qt's settings say, and the log always.
    RunLog::start(QStringLiteral("velandrix-updater"), {QLoggingCategory::defaultCategory()->isDebugEnabled(), true});
    install_configured_backend();
    int exit_code = 0;
    {
        MainWindow window;
        new WindowRunLog(window);
        window.show();
        exit_code = application.exec();
    }
    RunLog::finish(QStringLiteral("window closed"));
    return exit_code;
}
