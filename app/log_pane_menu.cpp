/*
 * Gives a log pane a right-click menu that is built afresh at each request; each of its four
 * actions calls one method of this object. The object is the pane's child, so it lives as long as
 * the pane. Saving and the report first ask for a path; an empty path from a cancelled dialog does
 * nothing, and a failure is shown in a warning box that names the path. The steps that take a path
 * are public methods of their own, so they can run without any dialog.
 */
#include "app/log_pane_menu.h"

#include "app/log/log_folder.h"
#include "app/log/run_log.h"
#include "app/report/support_report.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTextEdit>
#include <QUrl>

LogPaneMenu::LogPaneMenu(QTextEdit *pane) : QObject(pane), pane(pane)
{
    pane->setContextMenuPolicy(Qt::CustomContextMenu);
    // The pane asks for its own menu, and the position arrives in the viewport's coordinates,
    // hence the viewport's mapping to the screen.
    connect(pane, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = build();
        // A new menu is made each time and deleted once it closes, so menus do not pile up as
        // children of the pane.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(this->pane->viewport()->mapToGlobal(at));
    });
}

QMenu *LogPaneMenu::build()
{
    auto *menu = new QMenu(pane);
    menu->addAction(QStringLiteral("Copier le journal"), this, &LogPaneMenu::copy_log);
    menu->addAction(QString::fromUtf8("Enregistrer le journal…"), this, &LogPaneMenu::save_log);
    menu->addAction(QStringLiteral("Ouvrir le dossier des journaux"), this, &LogPaneMenu::open_log_folder);
    menu->addAction(QString::fromUtf8("Créer un rapport pour le support…"), this, &LogPaneMenu::create_report);
    return menu;
}

void LogPaneMenu::copy_log()
{
    QApplication::clipboard()->setText(pane->toPlainText());
}

bool LogPaneMenu::save_log_to(const QString &path)
{
    // The pane's text is only the fallback: when this run has a log file that opens, its whole
    // contents are saved instead, and the pane is not used.
    QByteArray contents = pane->toPlainText().toUtf8() + '\n';
    QFile run_log(RunLog::file());
    if (!RunLog::file().isEmpty() && run_log.open(QIODevice::ReadOnly))
        contents = run_log.readAll();
    QFile file(path);
    // Succeeds only when every byte went out and the flush worked; a short write counts as a
    // failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size() &&
           file.flush();
}

// A null listing leaves devices.json out of the report.
bool LogPaneMenu::create_report_at(const QString &path, QString *error)
{
    // The window's worker holds the device: nothing else asks it who it is.
    return SupportReport::write(path, QStringLiteral("velandrix-updater"), QByteArray(), error);
}

void LogPaneMenu::save_log()
{
    const QString path = QFileDialog::getSaveFileName(pane->window(), QString::fromUtf8("Enregistrer le journal"),
                                                      QDir::home().filePath(QStringLiteral("velandrix-journal.txt")));
    if (!path.isEmpty() && !save_log_to(path))
        QMessageBox::warning(pane->window(), QStringLiteral("Velandrix updater"),
                             QString::fromUtf8("Impossible d'enregistrer le journal dans %1")
                                 .arg(QDir::toNativeSeparators(path)));
}

void LogPaneMenu::open_log_folder()
{
    const QString folder = log_folder();
    // Made first, so the file manager can open it even before any log was written there.
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void LogPaneMenu::create_report()
{
    const QString path =
        QFileDialog::getSaveFileName(pane->window(), QString::fromUtf8("Créer un rapport pour le support"),
                                     QDir::home().filePath(SupportReport::default_file_name()),
                                     QStringLiteral("Zip (*.zip)"));
    if (path.isEmpty())
        return;
    QString error;
    if (create_report_at(path, &error))
        QMessageBox::information(pane->window(), QStringLiteral("Velandrix updater"),
                                 QString::fromUtf8("Rapport enregistré : %1").arg(QDir::toNativeSeparators(path)));
    else
        QMessageBox::warning(pane->window(), QStringLiteral("Velandrix updater"),
                             QString::fromUtf8("Impossible de créer le rapport %1 : %2")
                                 .arg(QDir::toNativeSeparators(path), error));
}
