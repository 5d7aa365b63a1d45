#pragma once

#include <QCoreApplication>
#include <QString>

// The form's texts are looked up in the window's context, not the form's.
inline QString form_translation(const char *source_text, const char *disambiguation)
{
    return QCoreApplication::translate("MainWindow", source_text, disambiguation);
}
