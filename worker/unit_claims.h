#pragma once

#include <QString>

#include <memory>
#include <mutex>
#include <set>

class ProgramLock;

// Who may talk to a Kest I: the units that the searches of this program hold,
// and, through the lock between programs, that no other program of ours
// talks to any meanwhile. A search opens only a unit it has claimed, from
// its first query to its end, so it never sends anything into another's
// update, whether that runs in a worker beside it or in another program.
class UnitClaims
{
public:
    enum class Take {
        Taken,
        HeldByWorker,    // another search of this program holds the path
        HeldByProgram,   // another program holds the Kest I of the host
    };

    UnitClaims();
    ~UnitClaims();

    // Every search of the program claims here unless given claims of its own.
    static const std::shared_ptr<UnitClaims> &of_program();

    // At the program's start, before any search: the lock between programs.
    // Without one the claims keep apart the searches of this program only.
    void use_program_lock(std::unique_ptr<ProgramLock> lock);
    // For a program that runs one command: the lock between programs, once
    // taken, stays taken until the program ends, so that nothing of another
    // program comes between the command's looks and its units' workers.
    void keep_program_lock();

    Take take(const QString &path);
    void give_back(const QString &path);
    // A unit held without a path to claim: the first Kest I, opened as it
    // comes, or a unit off the bus while it restarts. False while another
    // program holds the Kest I.
    bool hold();
    void let_go();

private:
    // Under the mutex.
    bool program_lock_taken();
    void release_when_unused();

    std::mutex mutex;
    std::set<QString> held;
    int holds = 0;
    std::unique_ptr<ProgramLock> program_lock;
    bool keeps_program_lock = false;
};
