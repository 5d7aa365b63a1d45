/*
 * Sets the names and descriptions that assistive technology reads for the main window, its update
 * button, progress bar and log, and for the update confirmation box. Every text that names the
 * firmware takes it from offered_version, so the window and the dialog always cite the same
 * version. Only accessibility properties of existing widgets are set.
 */
#include "app/accessible_texts.h"

#include "firmware/firmware_image.h"
#include "ui_mainwindowform.h"
#include "worker/version_word.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

namespace {

// "v1.4": the firmware on offer, as the invitation line names it.
QString offered_version()
{
    // The built-in image's version word turned to text by version_text, with a leading "v".
    return QStringLiteral("v") + version_text(firmware_version);
}

// The description defaults to empty, and setAccessibleDescription runs either way, so a call with
// a name alone also clears any earlier description.
void describe(QWidget *widget, const char *name, const QString &description = QString())
{
    widget->setAccessibleName(QString::fromUtf8(name));
    widget->setAccessibleDescription(description);
}

} // namespace

void describe_window(QMainWindow &window, Ui::MainWindowForm &form)
{
    const QString version = offered_version();
    // The window title is read at this call, so a title changed later is not reflected in the
    // name.
    window.setAccessibleName(QString::fromUtf8("Mise à jour du Velandrix Kest I, %1").arg(window.windowTitle()));
    window.setAccessibleDescription(
        QString::fromUtf8("Trouve le Velandrix Kest I branché en USB et, s'il a un firmware plus ancien que le %1 "
                          "de ce programme, l'installe après confirmation. Chaque étape s'écrit dans le journal "
                          "et est annoncée.")
            .arg(version));
    describe(form.centralWidget, "Mise à jour du Velandrix");
    describe(form.pushButton_update, "UPDATE : installer le firmware",
             QString::fromUtf8("Installe le firmware %1 sur le Velandrix Kest I, après confirmation. Disponible "
                               "quand le Velandrix est prêt en mode de mise à jour.")
                 .arg(version));
    describe(form.progressBar, "Progression de la mise à jour",
             QString::fromUtf8("Avancement de l'effacement, de l'écriture et du contrôle du firmware %1 dans le "
                               "Velandrix.")
                 .arg(version));
    describe(form.textEdit_log, "Journal de la mise à jour",
             QString::fromUtf8("Une ligne par étape : recherche du Velandrix, détection, mise à jour et résultat. "
                               "Chaque nouvelle ligne est annoncée."));
}

void describe_confirmation(QMessageBox &confirmation)
{
    const QString version = offered_version();
    describe(&confirmation, "Confirmation de la mise à jour",
             QString::fromUtf8("Installer le firmware %1 sur le Velandrix Kest I ? Oui lance la mise à jour, Non "
                               "l'annule.")
                 .arg(version));
    // The label is looked up by its object name; when findChild finds none, it keeps Qt's own
    // accessible texts.
    if (auto *question = confirmation.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        describe(question, "Voulez-vous effectuer la mise à jour ?");
    if (auto *answers = confirmation.findChild<QDialogButtonBox *>())
        describe(answers, "Réponses");
    // button() gives null when the box lacks that standard button, and describe dereferences it,
    // so the box must already hold Yes and No.
    describe(confirmation.button(QMessageBox::Yes), "Oui",
             QString::fromUtf8("Lance la mise à jour : le Velandrix est effacé, puis reçoit le firmware %1.")
                 .arg(version));
    describe(confirmation.button(QMessageBox::No), "Non",
             QString::fromUtf8("Annule : rien n'est envoyé au Velandrix."));
}
