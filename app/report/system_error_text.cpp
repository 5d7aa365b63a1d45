/*
 * Translates a system error text by looking it up in a fixed table of glibc and Windows wordings,
 * so that the French messages it ends read in a single language.
 */
#include "app/report/system_error_text.h"

#include <iterator>

namespace {

struct Wording {
    const char *system;
    const char *french;
};

// The errors a report being written can meet: glibc's texts, then Windows'.
constexpr Wording WORDINGS[] = {
    {"No such file or directory", "dossier ou fichier introuvable"},
    {"Permission denied", "accès refusé"},
    {"No space left on device", "plus de place sur le disque"},
    {"Disk quota exceeded", "quota de disque dépassé"},
    {"Read-only file system", "système de fichiers en lecture seule"},
    {"Is a directory", "c'est un dossier"},
    {"Not a directory", "une partie du chemin n'est pas un dossier"},
    {"File name too long", "nom de fichier trop long"},
    {"Input/output error", "erreur d'entrée-sortie"},
    {"The system cannot find the path specified.", "chemin introuvable"},
    {"The system cannot find the file specified.", "fichier introuvable"},
    {"Access is denied.", "accès refusé"},
    {"There is not enough space on the disk.", "plus de place sur le disque"},
    {"The process cannot access the file because it is being used by another process.",
     "le fichier est utilisé par un autre programme"},
    {"The filename, directory name, or volume label syntax is incorrect.", "nom de fichier incorrect"},
    {"Unknown error", "erreur inconnue"},
};

} // namespace

QString system_error_in_french(const QString &system_text)
{
    const QString text = system_text.trimmed();
    // A match needs the whole trimmed text to equal a table entry, whatever the letter case:
    // "Access is denied." with its full stop matches, but a longer sentence does not.
    for (const Wording &wording : WORDINGS) {
        if (text.compare(QLatin1String(wording.system), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(wording.french);
    }
    // An unknown text comes back untouched, not even trimmed, so none of the system's wording is
    // lost.
    return system_text;
}
