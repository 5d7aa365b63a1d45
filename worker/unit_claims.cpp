#include "worker/unit_claims.h"

bool UnitClaims::take(const QString &path)
{
    std::lock_guard<std::mutex> lock(mutex);
    return held.insert(path).second;
}

void UnitClaims::give_back(const QString &path)
{
    std::lock_guard<std::mutex> lock(mutex);
    held.erase(path);
}
