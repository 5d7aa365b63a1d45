#include "app/configured_backend.h"
#include "app/high_dpi.h"
#include "app/log/run_log.h"
#include "app/mainwindow.h"
#include "app/tour/demo_tour.h"
#include "app/window_run_log.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>

namespace {

// A whole update under Wine on a loaded machine took 65 s.
constexpr int TOUR_TIMEOUT_MS = 150000;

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

    // The screen shows the log pane's lines; the debug lines and Qt's
    // warnings go into the run's log, and on the screen only when
    // QT_LOGGING_RULES asks for them.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const bool diagnostics_asked = QLoggingCategory::defaultCategory()->isDebugEnabled();
    RunLog::start(QStringLiteral("velandrix-demo-tour"), {diagnostics_asked, diagnostics_asked});
    install_configured_backend();
    int exit_code = 0;
    {
        DemoTour tour(screenshot_dir, TOUR_TIMEOUT_MS);
        QObject::connect(&tour, &DemoTour::finished, &QCoreApplication::exit);
        MainWindow window;
        new WindowRunLog(window);
        window.show();
        tour.start(window);
        exit_code = application.exec();
    }
    RunLog::finish(QStringLiteral("tour ended, exit %1").arg(exit_code));
    return exit_code;
}
