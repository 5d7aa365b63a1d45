#pragma once

// How long reports take between host and device. One model serves the
// simulated device and the benchmarks that compute the device's floor.
//
// usb=fs models a full-speed interrupt endpoint: the host controller runs the
// periodic transfers of each 1 ms frame in the frame's first microframe
// (125 us), on frame boundaries fixed on the clock (absolute deadlines, so
// lateness within a frame is absorbed), and moves at most one report each way
// per frame:
//
//   - a report the host queues before that window is over goes in the frame
//     in progress and its write completes at the window's end; one queued
//     later waits for the next frame, so a host that turns around late loses
//     a whole frame;
//   - the device is serial: while it is busy (an erase keeps it busy for
//     erase_us) it refuses reports, and the controller retries each frame;
//   - an answer (QUERY_INFO, GET_DATA) is ready once its command is taken and
//     reaches the host's input buffer in the next frame, since the host's HID
//     driver polls the IN endpoint whether a read is pending or not; a read
//     returns it then, or as soon as it is started if it is already there.
//
// Instant timing (the default) has no frames: everything happens at once.

#include "sim/kest_device.h"

#include <vector>

namespace sim {

struct TransferTiming {
    Micros frame_us = 0;
    Micros periodic_window_us = 0;
    Micros erase_us = 0;

    static TransferTiming for_config(const Config &config);

    // The start of the frame that carries a transfer queued at `queued`.
    Micros carrying_frame(Micros queued) const;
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
// exchange takes (from its write to its write's or its read's completion),
// starting on a frame boundary.
std::vector<Micros> modelled_exchange_times(const std::vector<Report> &reports, const TransferTiming &timing);

// The sum of those: the shortest time the device allows for this traffic.
Micros modelled_total_time(const std::vector<Report> &reports, const TransferTiming &timing);

} // namespace sim
