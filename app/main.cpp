#include "app/configured_backend.h"
#include "app/mainwindow.h"
#include "app/qt_translation.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    install_qt_translation();
    install_configured_backend();
    MainWindow window;
    window.show();
    return application.exec();
}
