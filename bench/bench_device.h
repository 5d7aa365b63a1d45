#pragma once

// A fresh simulated Kest I in its bootloader, opened through the transport as
// the worker opens it, for one run of the benchmarks.

#include "timed_link.h"

#include "sim/simulated_kest.h"

#include <chrono>
#include <memory>
#include <string>

namespace bench {

class BenchDevice {
public:
    // `options` follow the scenario in VELANDRIX_SIMULATOR's syntax; `timed`
    // puts a TimedLink in front of the device. Exits the program with a
    // message when the device cannot be opened.
    BenchDevice(const std::string &options, bool timed);
    ~BenchDevice();

    // The whole update sequence, once (the device restarts at its end); the
    // real time it took. Exits when it fails.
    std::chrono::nanoseconds run_update();

    const sim::Config &config() const { return device_config; }
    sim::SimulatedKest &device() { return *device_model; }
    // Null unless timed.
    const TimedLink *timing() const { return timed_link.get(); }

private:
    sim::Config device_config;
    std::shared_ptr<sim::SimulatedKest> device_model;
    std::shared_ptr<TimedLink> timed_link;
    void *handle = nullptr;
};

[[noreturn]] void fail(const std::string &message);

} // namespace bench
