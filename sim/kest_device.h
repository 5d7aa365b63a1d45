#pragma once

// The Kest I itself, without threads or a clock of its own: every call is told
// what time it is (clock microseconds). Flash, validity mark, the two firmwares
// and their answers, restarts, the simulated user, and the configured faults.

#include "platform/clock.h"
#include "sim/flash_contents.h"
#include "sim/replay_script.h"
#include "sim/sim_config.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sim {

using Report = std::array<uint8_t, 65>;
using Frame = std::array<uint8_t, 64>;
using platform::Micros;

constexpr uint16_t kKestDeviceType = 0x4D31;
constexpr unsigned kMaxBlockSize = 58;

// What the device does with one report it received.
struct Reception {
    enum class Write {
        Completes,      // the report was taken
        Fails,          // the device vanished as it arrived
        StaysPending,   // the device never takes it (until the host cancels)
    };
    Write write = Write::Completes;
    std::optional<Frame> answer;   // QUERY_INFO / GET_DATA answer, when one comes
    bool carried_out = false;      // the command ran (it may keep the device busy)
};

class KestDevice {
public:
    explicit KestDevice(const Config &config);

    // A report (slot byte, then the frame) as it reaches the device.
    Reception receive(const Report &report, Micros now);

    // Lets time pass: ends restarts, lets the simulated user press keys.
    void advance(Micros now);
    // When advance() next has something to do, if ever.
    std::optional<Micros> next_event() const;

    // The cable: off the bus until plugged in again, which powers the device
    // up as after a restart (in the bootloader unless its flash is signed).
    void unplug();
    void plug_in(Micros now);

    // Counts restarts; handles opened in an earlier boot are stale.
    unsigned boot() const { return boot_count; }
    bool present(Micros now) const;
    // The mode it runs, or will run once a restart in progress is over.
    bool in_bootloader() const { return bootloader_mode; }
    const Flash &flash() const { return memory; }
    bool validity_mark() const { return mark; }
    const std::vector<Report> &received_reports() const { return received; }
    void clear_received_reports() { received.clear(); }

    // Counts changes of flash, mark or mode, so owners know when to persist.
    unsigned persistent_changes() const { return change_count; }
    // Takes over persisted flash, mark and mode, as after a power-up.
    void restore(const Flash &flash, bool mark, bool bootloader);
    // Not on the bus before `when`, as a unit that the user plugs in then.
    void arrive_at(Micros when) { gone_until = when; }

private:
    bool fault_matches(const std::optional<FaultPoint> &fault, bool &fired, uint8_t command, uint32_t address);
    bool fires(bool &fired);
    bool takes_command(uint8_t command) const;
    Reception carry_out(const Frame &frame, Micros now);
    Frame query_answer() const;
    Frame data_answer(const Frame &request) const;
    void program(const Frame &request);
    void restart(Micros now, bool into_bootloader);
    void changed() { ++change_count; }

    Config config;
    Flash memory;
    bool mark = true;
    bool bootloader_mode = false;
    uint16_t bootloader_version = 0x0103;
    uint16_t device_type = kKestDeviceType;
    Micros gone_until = 0;
    bool unplugged = false;
    std::optional<Micros> keys_pressed_at;
    unsigned boot_count = 0;
    unsigned change_count = 0;
    bool unplug_fired = false;
    bool mute_fired = false;
    bool corrupt_fired = false;
    bool erase_failure_fired = false;
    std::vector<Report> received;
    std::shared_ptr<ReplayScript> replay;   // a recorded device in place of the model
};

} // namespace sim
