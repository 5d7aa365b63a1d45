#include "app/configured_backend.h"
#include "app/high_dpi.h"
#include "app/mainwindow.h"
#include "app/tour/demo_tour.h"

#include <QApplication>
#include <QDir>

namespace {

constexpr int TOUR_TIMEOUT_MS = 60000;

// Pictures of an earlier run would pass for this one's.
void empty_of_screenshots(const QString &path)
{
    QDir dir(path);
    dir.mkpath(QStringLiteral("."));
    for (const QString &name : dir.entryList({QStringLiteral("step-*.png")}, QDir::Files))
        dir.remove(name);
}

} // namespace

// The updater's window driven by a scripted user, with no display needed:
// velandrix-demo-tour [screenshot folder, by default demo/ beside the program]
int main(int argc, char *argv[])
{
    // Offscreen unless told otherwise (a display under Wine, say).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    enable_high_dpi_scaling();
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString screenshot_dir = arguments.size() > 1 ? arguments[1]
                                                        : QCoreApplication::applicationDirPath() + QStringLiteral("/demo");
    empty_of_screenshots(screenshot_dir);

    install_configured_backend();
    MainWindow window;
    window.show();
    DemoTour tour(window, screenshot_dir, TOUR_TIMEOUT_MS);
    QObject::connect(&tour, &DemoTour::finished, &QCoreApplication::exit);
    tour.start();
    return application.exec();
}
