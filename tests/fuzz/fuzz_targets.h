#pragma once

// One function per input that comes from outside the program, each taking
// the fuzzer's bytes and answering what they broke: empty when every
// invariant held. libFuzzer drives them under the sanitizers (one program
// each), and the suite replays the kept inputs through them.

#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace fuzz {

using Findings = QStringList;

// The device behind the platform layer, against the whole worker in process.
Findings device(const uint8_t *data, size_t size);
// The recorded-trace reader and the replay that answers from it.
Findings recorded_trace(const uint8_t *data, size_t size);
// VELANDRIX_SIMULATOR's setting.
Findings sim_config(const uint8_t *data, size_t size);
// VELANDRIX_SIM_STATE's file.
Findings state_file(const uint8_t *data, size_t size);
// velandrix-cli's arguments, one per line.
Findings command_line(const uint8_t *data, size_t size);
// The support report's redaction of the user's and the host's names.
Findings redaction(const uint8_t *data, size_t size);

struct Target {
    const char *name;   // also its folder of corpus and kept cases
    Findings (*run)(const uint8_t *data, size_t size);
};

extern const Target TARGETS[];
extern const int TARGET_COUNT;

} // namespace fuzz
