#include "app/tour/demo_tour.h"

#include "app/mainwindow.h"
#include "app/log_pane_lines.h"
#include "worker/update_invitation.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

#include <cstdio>

namespace {

constexpr int DIALOG_SEARCH_INTERVAL_MS = 20;

struct Milestone {
    const char *line_start;
    const char *step;
};

// Lines worth a screenshot, by how they begin.
const Milestone MILESTONES[] = {
    {"Velandrix Kest I rev", "detected"},
    {"Activation du mode de mise à jour...", "activating"},
    {"Velandrix déconnecté", "disconnected"},
    {"Effacement en cours...", "erasing"},
    {"Programmation en cours...", "programming"},
    {"Controle en cours...", "verifying"},
    {"mise à jour complete.", "signed"},
    {"Redemarrage en cours...", "restarting"},
};

// Lines after which the tour cannot end well.
const char *const FAILURE_STARTS[] = {"Le microgiciel de mise à jour", "Firmware de démonstration"};
// Lines of a failed update: the user tries once more when the device is offered again.
const char *const UPDATE_FAILURE_STARTS[] = {"Echec", "Erreur"};
constexpr int UPDATE_ATTEMPTS = 2;

} // namespace

DemoTour::DemoTour(const QString &screenshot_dir, int timeout_ms)
    : screenshot_dir(screenshot_dir)
{
    connect(&LogPaneLines::instance(), &LogPaneLines::line_appended, this,
            [this](QTextEdit *, const QString &line) { on_line(line); });
    timeout.setSingleShot(true);
    timeout.setInterval(timeout_ms);
    connect(&timeout, &QTimer::timeout, this, [this] {
        std::fprintf(stderr, "demo tour: no result within %d ms\n", timeout.interval());
        finish(2);
    });
    dialog_search.setInterval(DIALOG_SEARCH_INTERVAL_MS);
    connect(&dialog_search, &QTimer::timeout, this, &DemoTour::answer_confirmation);
    retry_wait.setInterval(DIALOG_SEARCH_INTERVAL_MS);
    connect(&retry_wait, &QTimer::timeout, this, &DemoTour::retry_once_cleared);
}

void DemoTour::start(MainWindow &shown_window)
{
    window = &shown_window;
    screenshot(*window, QStringLiteral("start"));
    timeout.start();
}

void DemoTour::on_line(const QString &line)
{
    if (done)
        return;
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
    // The window's instructions, written while it is built.
    if (!window)
        return;

    for (const Milestone &milestone : MILESTONES) {
        if (line.startsWith(QString::fromUtf8(milestone.line_start)))
            screenshot(*window, QString::fromLatin1(milestone.step));
    }
    for (const char *failure : FAILURE_STARTS) {
        if (line.startsWith(QString::fromUtf8(failure))) {
            screenshot(*window, QStringLiteral("failed"));
            end_on(line);
            return;
        }
    }
    for (const char *failure : UPDATE_FAILURE_STARTS) {
        if (line.startsWith(QString::fromUtf8(failure))) {
            screenshot(*window, QStringLiteral("failed"));
            if (++failed_updates == UPDATE_ATTEMPTS)
                end_on(line);
            else
                retry_wait.start();
            return;
        }
    }
    if (line == update_invitation()) {
        screenshot(*window, QStringLiteral("ready"));
        // The click runs the dialog's own event loop; answer it from there.
        dialog_search.start();
        QTimer::singleShot(0, this, &DemoTour::click_update);
    } else if (line == QString::fromUtf8("Votre Velandrix est à jour")) {
        screenshot(*window, QStringLiteral("up-to-date"));
        finish(0);
    }
}

// A failed run leaves the device in update mode and UPDATE enabled: the user
// clicks again, once the worker has cleared the request of the run that
// failed (a click before that would be absorbed). A device that went away is
// offered again, and clicked then, when it comes back.
void DemoTour::retry_once_cleared()
{
    if (window->device_worker().update_request != 0)
        return;
    retry_wait.stop();
    if (!window->findChild<QPushButton *>(QStringLiteral("pushButton_update"))->isEnabled())
        return;
    dialog_search.start();
    click_update();
}

void DemoTour::click_update()
{
    window->findChild<QPushButton *>(QStringLiteral("pushButton_update"))->click();
}

void DemoTour::answer_confirmation()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible()) {
            dialog_search.stop();
            screenshot(*box, QStringLiteral("confirm"));
            std::printf("[Oui]\n");
            std::fflush(stdout);
            box->button(QMessageBox::Yes)->click();
            return;
        }
    }
}

void DemoTour::screenshot(QWidget &widget, const QString &step)
{
    ++steps_taken;
    const QString path = QString::asprintf("%s/step-%02d-%s.png", screenshot_dir.toUtf8().constData(),
                                           steps_taken, step.toUtf8().constData());
    if (!widget.grab().save(path))
        std::fprintf(stderr, "demo tour: cannot save %s\n", path.toUtf8().constData());
}

void DemoTour::end_on(const QString &line)
{
    std::fprintf(stderr, "demo tour: ended on \"%s\"\n", line.toUtf8().constData());
    finish(1);
}

void DemoTour::finish(int exit_code)
{
    if (done)
        return;
    done = true;
    timeout.stop();
    dialog_search.stop();
    retry_wait.stop();
    emit finished(exit_code);
}
