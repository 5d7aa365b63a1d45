#include "app/configured_backend.h"
#include "app/mainwindow.h"
#include "app/tour/demo_tour.h"

#include <QApplication>
#include <QDir>

namespace {

constexpr int TOUR_TIMEOUT_MS = 60000;

} // namespace

// The updater's window driven by a scripted user, with no display needed.
int main(int argc, char *argv[])
{
    // Offscreen unless told otherwise (a display under Wine, say).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString screenshot_dir = QCoreApplication::applicationDirPath() + QStringLiteral("/demo");
    QDir().mkpath(screenshot_dir);

    install_configured_backend();
    MainWindow window;
    window.show();
    DemoTour tour(window, screenshot_dir, TOUR_TIMEOUT_MS);
    QObject::connect(&tour, &DemoTour::finished, &QCoreApplication::exit);
    tour.start();
    return application.exec();
}
