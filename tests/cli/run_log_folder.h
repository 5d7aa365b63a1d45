#pragma once

// A log folder of a test's own, and what the runs left in it.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace cli {

class RunLogFolder
{
public:
    RunLogFolder();
    QString path() const { return dir.path(); }
    // VELANDRIX_LOG_DIR for a run.
    QProcessEnvironment setting() const;

    // The names of the files with this suffix (".log", ".trace"), in order.
    QStringList files(const QString &suffix) const;
    QByteArray contents(const QString &name) const;
    // The one run log that the program named wrote; empty with *problem when not exactly one.
    QByteArray only_log_of(const QString &program, QString *problem) const;
    // Plants a run's files as an earlier run left them.
    void plant(const QString &name, const QByteArray &log, const QByteArray &trace = QByteArray());

private:
    QTemporaryDir dir;
};

// Every entry of a zip, read with minizip; empty with *problem when it is not a zip.
QMap<QString, QByteArray> zip_entries(const QString &path, QString *problem);

} // namespace cli
