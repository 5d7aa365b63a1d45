#pragma once

#include <QString>

// The lock that lets one program of ours at a time talk to the Kest I of this
// host. A unit cannot be told apart before it is asked something (the open
// sends nothing, the query does), so one lock covers them all. It is a lock
// on a file, which the system lets go of when its holder ends, however it
// ends (killed, crashed): a dead holder locks nobody out. The file stays.
//
// Not thread-safe: the program's claims serialise the calls.
class ProgramLock
{
public:
    // The file is created when missing; its folder must exist.
    explicit ProgramLock(const QString &file);
    ~ProgramLock();
    ProgramLock(const ProgramLock &) = delete;
    ProgramLock &operator=(const ProgramLock &) = delete;

    // True when this lock holds it now, taken or held already; false while
    // another holds it: another program, or another ProgramLock of this one.
    // A file that cannot be used locks nothing: one warning line says so,
    // and the answer is true, since a broken lock must not keep the user
    // from the device.
    bool try_take();
    void release();

    QString file() const { return path; }

    // Where every program of the host finds it unless told otherwise, shared
    // by all users (its folder made if need be).
    static QString host_file();

private:
    void warn_unusable(const QString &problem);

    const QString path;
    bool taken = false;
    bool warned = false;
#ifdef _WIN32
    void *handle = nullptr;
#else
    int descriptor = -1;
#endif
};
