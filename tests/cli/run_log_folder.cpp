/*
 * Reads and prepares the folder that a run is pointed at through VELANDRIX_LOG_DIR, and reads zip
 * files with minizip. Every method works under path(). setting() gives a Device the variable.
 * files, contents and only_log_of inspect what a run left there, and plant writes files in first.
 */
#include "run_log_folder.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <unzip.h>

namespace cli {

RunLogFolder::RunLogFolder() = default;

QProcessEnvironment RunLogFolder::setting() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("VELANDRIX_LOG_DIR"), path());
    return environment;
}

QStringList RunLogFolder::files(const QString &suffix) const
{
    // Sorted by name; an empty suffix lists every file.
    return QDir(path()).entryList({QLatin1Char('*') + suffix}, QDir::Files, QDir::Name);
}

QByteArray RunLogFolder::contents(const QString &name) const
{
    QFile file(QDir(path()).filePath(name));
    // An unreadable or missing file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray RunLogFolder::only_log_of(const QString &program, QString *problem) const
{
    // A log counts only when the program's name sits between two dashes in its file name. No match
    // or several matches give an empty result, with a problem that lists every file in the folder.
    const QStringList logs = files(QStringLiteral(".log")).filter(QLatin1Char('-') + program + QLatin1Char('-'));
    if (logs.size() != 1) {
        *problem = QStringLiteral("%1 logs of %2 in %3").arg(logs.size()).arg(program, files(QStringLiteral("")).join(' '));
        return QByteArray();
    }
    return contents(logs.first());
}

void RunLogFolder::plant(const QString &name, const QByteArray &log, const QByteArray &trace)
{
    QFile log_file(QDir(path()).filePath(name + QStringLiteral(".log")));
    log_file.open(QIODevice::WriteOnly);
    log_file.write(log);
    // A null trace writes no trace file; an empty, non-null one writes an empty file.
    if (!trace.isNull()) {
        QFile trace_file(QDir(path()).filePath(name + QStringLiteral(".trace")));
        trace_file.open(QIODevice::WriteOnly);
        trace_file.write(trace);
    }
}

QMap<QString, QByteArray> zip_entries(const QString &path, QString *problem)
{
    QMap<QString, QByteArray> entries;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip) {
        *problem = path + QStringLiteral(" is not a zip");
        return entries;
    }
    // Entries are read in zip order into a map keyed by name. An entry that cannot be opened stops
    // the listing. A short read sets *problem but keeps going and still stores what was read.
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK) {
            *problem = QStringLiteral("an entry of %1 cannot be read").arg(path);
            break;
        }
        // The buffer is sized from the entry's stated uncompressed size, and any read shorter than
        // that is reported.
        QByteArray contents(int(info.uncompressed_size), '\0');
        const int read = unzReadCurrentFile(zip, contents.data(), unsigned(contents.size()));
        if (unzCloseCurrentFile(zip) != UNZ_OK || read != contents.size())
            *problem = QStringLiteral("%1 in %2 does not check out").arg(QString::fromUtf8(name), path);
        entries.insert(QString::fromUtf8(name), contents);
    }
    unzClose(zip);
    return entries;
}

} // namespace cli
