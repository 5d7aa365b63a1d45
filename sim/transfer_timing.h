#pragma once

// How long reports take between host and device. One model serves the
// simulated device and the benchmarks that compute the device's floor:
//
//   - a report, either way, travels for report_us (usb=fs: 1 ms, one per
//     full-speed frame; instant: 0);
//   - the device is serial: it takes a report once it has arrived and the
//     previous command is over (a write completes then), and an erase keeps it
//     busy for erase_us afterwards (usb=fs: 20 ms);
//   - an answer (QUERY_INFO, GET_DATA) is ready when its command is taken;
//     the read that gets it completes report_us after both the answer is ready
//     and the read was started.

#include "sim/kest_device.h"

#include <vector>

namespace sim {

struct TransferTiming {
    Micros report_us = 0;
    Micros erase_us = 0;

    static TransferTiming for_config(const Config &config);

    // When a report sent at `sent` is taken by a device that is free from `device_free` on.
    Micros taken_at(Micros sent, Micros device_free) const;
    // How long the device stays busy after carrying out this command.
    Micros busy_after(uint8_t command) const;
    // When a read started at `read_started` returns an answer ready at `answer_ready`.
    Micros answer_read_at(Micros answer_ready, Micros read_started) const;
};

// For a host that sends these reports one after the other, each as soon as the
// previous exchange is over, and reads the answer of every QUERY_INFO and
// GET_DATA right after its write, to a device in its bootloader: how long each
// exchange takes (from its write to its write's or its read's completion).
std::vector<Micros> modelled_exchange_times(const std::vector<Report> &reports, const TransferTiming &timing);

// The sum of those: the shortest time the device allows for this traffic.
Micros modelled_total_time(const std::vector<Report> &reports, const TransferTiming &timing);

} // namespace sim
