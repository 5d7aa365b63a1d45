/*
 * Writes a zip through minizip into a QFile: the callbacks below send minizip's file access to the
 * QFile the archive holds, whose address takes the place of the file name at opening. Entries are
 * added one at a time, each deflated. A failure sticks, so later adds return false and closing
 * then deletes the file; the destructor also closes the archive.
 */
#include "app/report/zip_archive.h"

#include <zip.h>

namespace {

// minizip's file access, over the QFile that is handed in as the "path".
voidpf ZCALLBACK open_file(voidpf, const void *file, int)
{
    auto *qfile = static_cast<QFile *>(const_cast<void *>(file));
    // The mode minizip asks for is ignored: the file is always opened for writing and emptied.
    return qfile->open(QIODevice::WriteOnly | QIODevice::Truncate) ? qfile : nullptr;
}

uLong ZCALLBACK read_file(voidpf, voidpf, void *, uLong)
{
    return 0;   // written only
}

uLong ZCALLBACK write_file(voidpf, voidpf stream, const void *buffer, uLong size)
{
    const qint64 written = static_cast<QFile *>(stream)->write(static_cast<const char *>(buffer), qint64(size));
    return written < 0 ? 0 : uLong(written);
}

ZPOS64_T ZCALLBACK tell_file(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<QFile *>(stream)->pos());
}

long ZCALLBACK seek_file(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto *file = static_cast<QFile *>(stream);
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = file->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = file->size();
    // The base is the start, the current position or the end, plus the offset; seeking from the
    // end with offset 0 lands on the file's size.
    return file->seek(base + qint64(offset)) ? 0 : -1;
}

int ZCALLBACK close_file(voidpf, voidpf stream)
{
    auto *file = static_cast<QFile *>(stream);
    const bool flushed = file->flush();
    file->close();
    return flushed ? 0 : -1;
}

int ZCALLBACK file_error(voidpf, voidpf stream)
{
    return static_cast<QFile *>(stream)->error() == QFileDevice::NoError ? 0 : 1;
}

} // namespace

ZipArchive::ZipArchive(const QString &path) : file(path)
{
    zlib_filefunc64_def access{open_file, read_file, write_file, tell_file, seek_file, close_file, file_error, nullptr};
    zip = zipOpen2_64(&file, APPEND_STATUS_CREATE, nullptr, &access);
}

ZipArchive::~ZipArchive()
{
    close();
}

bool ZipArchive::add(const QString &name, const QByteArray &contents, const QDateTime &modified)
{
    if (!zip || failed)
        return false;
    zip_fileinfo info{};
    const QDate date = modified.date();
    const QTime time = modified.time();
    info.tmz_date.tm_year = uInt(date.year());
    // tm counts months from zero, so January is 0.
    info.tmz_date.tm_mon = uInt(date.month() - 1);
    info.tmz_date.tm_mday = uInt(date.day());
    info.tmz_date.tm_hour = uInt(time.hour());
    info.tmz_date.tm_min = uInt(time.minute());
    info.tmz_date.tm_sec = uInt(time.second());
    const QByteArray entry = name.toUtf8();
    // Zip64 is asked for only when the contents exceed 0x7FFFFFFF bytes.
    failed = zipOpenNewFileInZip64(zip, entry.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, contents.size() > 0x7FFFFFFF) != ZIP_OK ||
             zipWriteInFileInZip(zip, contents.constData(), unsigned(contents.size())) != ZIP_OK;
    // The entry is closed even after a failed open or write, and a failure to close also counts.
    failed = zipCloseFileInZip(zip) != ZIP_OK || failed;
    return !failed;
}

bool ZipArchive::close()
{
    if (!zip)
        return false;
    failed = zipClose(zip, nullptr) != ZIP_OK || failed;
    // Cleared so that a second close, such as the destructor's, returns false without touching
    // minizip.
    zip = nullptr;
    if (failed)
        file.remove();
    return !failed;
}
