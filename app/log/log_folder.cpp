/*
 * Picks the log folder from the environment, names each run's files and trims old runs. Names
 * start with a zero-padded timestamp, so sorting by name sorts by start time, which pruning relies
 * on to delete the oldest runs first.
 */
#include "app/log/log_folder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>

QString log_folder()
{
    const QString chosen = qEnvironmentVariable("VELANDRIX_LOG_DIR");
    if (!chosen.isEmpty())
        return QDir::cleanPath(chosen);
#ifdef _WIN32
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/AppData/Local");
    return QDir::cleanPath(base + QStringLiteral("/Velandrix/logs"));
#else
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rule: a relative path is to be ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/velandrix/logs"));
#endif
}

QString run_file_name(const QString &program)
{
    // The process id keeps apart two programs started within the same millisecond.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + QLatin1Char('-') + program +
           QLatin1Char('-') + QString::number(QCoreApplication::applicationPid());
}

void prune_log_folder(const QString &folder, int keep_runs, qint64 max_bytes)
{
    QDir dir(folder);
    // Each run's files, by its name; the map keeps the names in order.
    QMap<QString, QFileInfoList> runs;
    for (const QFileInfo &file :
         dir.entryInfoList({QStringLiteral("*.log"), QStringLiteral("*.trace")}, QDir::Files, QDir::Name))
        runs[file.completeBaseName()] << file;
    qint64 total = 0;
    for (const QFileInfoList &files : runs) {
        for (const QFileInfo &file : files)
            total += file.size();
    }
    // Whole runs go, oldest first, until both limits hold. A file that cannot be removed is not
    // subtracted, so more runs are removed instead. A keep_runs of 0 empties the folder.
    while (!runs.isEmpty() && (runs.size() > keep_runs || total > max_bytes)) {
        for (const QFileInfo &file : runs.first()) {
            if (QFile::remove(file.filePath()))
                total -= file.size();
        }
        runs.erase(runs.begin());
    }
}
