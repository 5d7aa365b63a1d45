#pragma once

// What the tests of whole updates on the simulated Kest I set up alike: the
// device from its description, and what it holds once the update went through.

#include "sim/simulated_kest.h"

#include <cstdint>
#include <memory>
#include <string>

// The area an update writes and reads back, block by block.
constexpr uint32_t kAreaStart = 0x2000;
constexpr uint32_t kAreaEnd = 0x8000;
constexpr uint32_t kBlockSize = 32;
constexpr int kBlocks = 768;

// The device a description gives (sim/sim_config.h), its flash and mode kept
// in `state_file` when one is named. Null when the description does not
// parse, and the test has failed with the reason.
std::shared_ptr<sim::SimulatedKest> simulated_kest(const std::string &description, const std::string &state_file = {});

// The same, plugged in as the only device the bus has ever seen.
std::shared_ptr<sim::SimulatedKest> plug_in_simulated_kest(const std::string &description,
                                                           const std::string &state_file = {});

// The application area holds the embedded image.
bool holds_the_image(const sim::Flash &flash);
