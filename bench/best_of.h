#pragma once

#include <algorithm>
#include <limits>

// The shortest of `runs` measurements in milliseconds; -1 as soon as one
// fails (returns a negative figure).
template <typename Measure>
long long best_of(int runs, Measure measure)
{
    long long best = std::numeric_limits<long long>::max();
    for (int i = 0; i < runs; ++i) {
        const long long ms = measure();
        if (ms < 0)
            return -1;
        best = std::min(best, ms);
    }
    return best;
}
