#pragma once

// A simulated Velandrix Kest I plugged into the platform layer's bus: the
// device model (kest_device.h) behind the HidBackend seam, with its own clock
// events (restarts, transfer times, the user holding keys).

#include "platform/hid_backend.h"
#include "sim/sim_config.h"
#include "sim/usb_binding.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

using Report = std::array<uint8_t, 65>;
using Flash = std::array<uint8_t, 0x8000>;

class SimulatedKest : public platform::HidBackend {
public:
    // state_file: where flash and mode persist between runs (empty: nowhere).
    // An existing state file overrides the scenario's flash and mode; a file
    // that is not a state file is left alone, and the flash is then not kept.
    // bus_position: which USB port it is plugged into, so that several
    // devices on one bus have interface paths of their own.
    explicit SimulatedKest(const Config &config, std::string state_file = {}, unsigned bus_position = 0);
    ~SimulatedKest() override;

    std::vector<std::u16string> present_interfaces() override;
    std::vector<platform::ListedInterface> listed_interfaces() override;
    std::unique_ptr<platform::HidConnection> open(const std::u16string &path) override;
    bool presents_real_hardware() const override { return false; }
    std::vector<platform::UsbDevice> usb_devices() override;

    // Inspection, for tests. Every report the device received, as written
    // (slot byte first), in order of arrival.
    std::vector<Report> received_reports() const;
    void clear_received_reports();
    Flash flash() const;
    bool validity_mark() const;
    bool in_bootloader() const;   // mode it runs (or will run after a restart in progress)
    bool present() const;         // on the bus right now

    // Pulls the cable: the device leaves the bus and I/O on its handles fails.
    void unplug();
    // Plugs it in again: it powers up, in the bootloader unless its flash is signed.
    void plug_in();
    // A unit on USB without a HID interface gets the HID driver, as once
    // the user put it back: its interface comes on the bus.
    void bind_hid_driver();

private:
    class Impl;
    std::shared_ptr<Impl> impl;
    UsbBinding usb;
};

// The devices that VELANDRIX_SIMULATOR / VELANDRIX_SIM_STATE describe, in
// the order of the setting; none when VELANDRIX_SIMULATOR is unset, or
// malformed (after one line on stderr; *unreadable_recording tells whether
// it was a recording to replay).
std::vector<std::shared_ptr<SimulatedKest>> simulated_kests_from_environment(bool *unreadable_recording = nullptr);

} // namespace sim
