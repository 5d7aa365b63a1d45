// The lock between programs as a byte-range lock (LockFileEx) on a lock
// file: the system lets go of it when its handle closes, at the holder's end
// too. It belongs to the handle, not to a thread (a named mutex would be the
// thread's that took it), so whichever worker gives the last claim back
// releases it. Each take opens the file anew, so two locks of one process
// exclude each other as two programs do.

#include "worker/program_lock.h"

#include <QDir>

#include <windows.h>
#include <shlobj.h>

namespace {

QString system_error(DWORD error)
{
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString problem = text ? QString::fromWCharArray(text).trimmed() : QString::number(error);
    LocalFree(text);
    return problem;
}

} // namespace

bool ProgramLock::try_take()
{
    if (taken)
        return true;
    // Read access is enough for the lock; other users may only read a file
    // that one of them created.
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) {
        OVERLAPPED first_byte{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte)) {
            handle = file;
            taken = true;
            return true;
        }
        error = GetLastError();
        CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION)
            return false;
    }
    warn_unusable(system_error(error));
    taken = true;
    return true;
}

void ProgramLock::release()
{
    if (handle)
        CloseHandle(handle);
    handle = nullptr;
    taken = false;
}

QString ProgramLock::host_file()
{
    wchar_t common[MAX_PATH];
    QString folder = QDir::tempPath();
    if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common) == S_OK)
        folder = QString::fromWCharArray(common) + QStringLiteral("/Velandrix updater");
    QDir().mkpath(folder);
    return QDir::toNativeSeparators(folder + QStringLiteral("/velandrix-kest.lock"));
}
