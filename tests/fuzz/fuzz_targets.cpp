/*
 * Pairs each fuzz target's name with its function, so a runner can pick one by name or walk all of
 * them.
 */
#include "fuzz_targets.h"

#include <iterator>

namespace fuzz {

const Target TARGETS[] = {
    {"device", device},
    {"recorded_trace", recorded_trace},
    {"sim_config", sim_config},
    {"state_file", state_file},
    {"command_line", command_line},
    {"redaction", redaction},
};

const int TARGET_COUNT = static_cast<int>(std::size(TARGETS));

} // namespace fuzz
