#include "app/configured_backend.h"
#include "app/high_dpi.h"
#include "app/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    enable_high_dpi_scaling();
    QApplication application(argc, argv);
    install_configured_backend();
    MainWindow window;
    window.show();
    return application.exec();
}
