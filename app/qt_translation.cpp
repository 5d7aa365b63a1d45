/*
 * Loads Qt's French translation from a folder that depends on the platform and installs it on the
 * application, which then owns it; when loading fails, the translator is freed and nothing
 * changes.
 */
#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

void install_qt_translation()
{
#ifdef Q_OS_WIN
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
#else
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_fr"), folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}
