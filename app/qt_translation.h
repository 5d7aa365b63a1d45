#pragma once

// Qt's own texts (the command-line parser's errors, the standard dialogs) in
// French, as every text of the program is: Qt's translation of itself, from
// Qt's translations folder on Linux (Debian's qttranslations5-l10n) and from
// the translations folder beside the program on Windows. Call it once the
// application object exists; without the file, Qt's texts stay English.
void install_qt_translation();
