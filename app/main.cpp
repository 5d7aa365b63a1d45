#include "app/configured_backend.h"
#include "app/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    install_configured_backend();
    MainWindow window;
    window.show();
    return application.exec();
}
