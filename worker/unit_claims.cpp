/*
 * Keeps claims by path and pathless holds under one mutex, taking the lock between programs on
 * each claim or hold and releasing it once nothing is claimed or held, unless keep_program_lock
 * was called.
 */
#include "worker/unit_claims.h"

#include "worker/program_lock.h"

UnitClaims::UnitClaims() = default;
UnitClaims::~UnitClaims() = default;

const std::shared_ptr<UnitClaims> &UnitClaims::of_program()
{
    static const std::shared_ptr<UnitClaims> claims = std::make_shared<UnitClaims>();
    return claims;
}

void UnitClaims::use_program_lock(std::unique_ptr<ProgramLock> lock)
{
    std::lock_guard<std::mutex> guard(mutex);
    program_lock = std::move(lock);
}

void UnitClaims::keep_program_lock()
{
    std::lock_guard<std::mutex> guard(mutex);
    keeps_program_lock = true;
}

UnitClaims::Take UnitClaims::take(const QString &path)
{
    std::lock_guard<std::mutex> guard(mutex);
    // Checked before the program lock, so a path held by another search is reported as such even
    // while another program holds the lock.
    if (held.count(path))
        return Take::HeldByWorker;
    if (!program_lock_taken())
        return Take::HeldByProgram;
    held.insert(path);
    return Take::Taken;
}

void UnitClaims::give_back(const QString &path)
{
    std::lock_guard<std::mutex> guard(mutex);
    held.erase(path);
    release_when_unused();
}

bool UnitClaims::hold()
{
    std::lock_guard<std::mutex> guard(mutex);
    if (!program_lock_taken())
        return false;
    ++holds;
    return true;
}

void UnitClaims::let_go()
{
    std::lock_guard<std::mutex> guard(mutex);
    if (holds > 0)
        --holds;
    release_when_unused();
}

bool UnitClaims::program_lock_taken()
{
    // With no lock configured only this program's searches are kept apart, so the answer is yes.
    return !program_lock || program_lock->try_take();
}

void UnitClaims::release_when_unused()
{
    if (program_lock && !keeps_program_lock && held.empty() && holds == 0)
        program_lock->release();
}
