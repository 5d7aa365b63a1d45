#pragma once

// What the simulated Kest I behind a hidraw node holds after a road, checked
// the same way by every program that reaches it over hidraw.

#include "sim/simulated_kest.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace umockdev_test {

// The reports as they reach the device over hidraw: its report id first, 0
// for unnumbered reports.
std::vector<sim::Report> over_hidraw(std::vector<sim::Report> reports, uint8_t report_id = 0);

// How many reports with this command byte the device has received so far.
size_t frames_received(const sim::SimulatedKest &kest, uint8_t command);

// The image installed and signed, the device running it (a QtTest check).
void check_updated(const sim::SimulatedKest &kest);

} // namespace umockdev_test
