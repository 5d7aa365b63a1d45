#pragma once

// A device with the Kest I's ids that answers at random, seeded: echo bytes,
// versions, types, short reports, data, lost and failed transfers. Its
// witness keeps every report that the host should never have sent.

#include "expected_update.h"
#include "host_traffic_witness.h"

#include "platform/hid_backend.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>

namespace e2e {

class RandomDevice : public platform::HidBackend {
public:
    explicit RandomDevice(unsigned seed);

    std::vector<std::u16string> present_interfaces() override;
    std::unique_ptr<platform::HidConnection> open(const std::u16string &path) override;
    bool presents_real_hardware() const override { return false; }

    // The worker offered the update on the connection it holds now.
    void offered();
    // Confirms as the window does, when the connection held now was offered
    // the update and no run is waiting for the flag; true when it confirmed.
    bool confirm(std::atomic<int32_t> &update_request);
    // Sets the flag whatever the connection, as a confirmation from a dialog
    // opened on an earlier connection does.
    void stray_request(std::atomic<int32_t> &update_request);

    QStringList violations() const;
    int reports_seen() const;
    int update_frames_seen() const;   // erase, program, complete, sign, reset
    int connections_opened() const;

    struct State;

private:
    std::shared_ptr<State> state;
};

} // namespace e2e
