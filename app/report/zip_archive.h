#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

// A zip file written with minizip (deflated entries, as Explorer and unzip
// read them), through Qt's file access so that any path the user picks works.
class ZipArchive
{
public:
    explicit ZipArchive(const QString &path);
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool is_open() const { return zip != nullptr; }
    bool add(const QString &name, const QByteArray &contents, const QDateTime &modified);
    // False when the archive could not be completed; the file is then removed.
    bool close();
    QString error() const { return file.errorString(); }

private:
    QFile file;
    void *zip = nullptr;
    bool failed = false;
};
