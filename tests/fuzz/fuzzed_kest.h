#pragma once

// A Kest I behind the platform layer whose every step the fuzzer's bytes
// decide, one byte per step: each look at the bus (there or not, back after
// its cable was pulled), each open and identity query, each write (taken,
// refused, never taken, failed, the cable pulled, a confirmation from the
// user arriving meanwhile, ignored) and each read (the model's answer, none,
// refused, failed, cut short, edited byte by byte). The first two bytes
// choose the scenario, the serials, the board revision and how the host
// chooses its unit. Where the bytes say nothing special the simulator's
// model answers, so that plain bytes lead through the whole update. Once the
// bytes run out the device is gone for good. Its witness keeps what the host
// should never have sent.

#include "tests/e2e/host_traffic_witness.h"

#include "platform/hid_backend.h"
#include "worker/device_choice.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace fuzz {

class FuzzedKest : public platform::HidBackend {
public:
    FuzzedKest(const uint8_t *data, size_t size);
    ~FuzzedKest() override;

    std::vector<std::u16string> present_interfaces() override;
    std::unique_ptr<platform::HidConnection> open(const std::u16string &path) override;
    bool presents_real_hardware() const override { return false; }

    // The flag the user's confirmations set, as the window's dialog does.
    void confirm_into(std::atomic<int32_t> *update_request);
    // The worker offered the update (on its thread); the bytes say whether
    // the user confirms.
    void offered();

    // Which unit the host is to choose, as the input's second byte says.
    DeviceChoice choice() const;

    // The host's worker has ended by itself (its choice refused the bus).
    void host_ended();
    // Until the bytes have run out or the host ended; false when the host
    // asked the device nothing for `silence_ms` of real time meanwhile.
    bool wait_until_spent(int silence_ms);
    int steps() const;
    QStringList violations() const;

    struct State;

private:
    std::shared_ptr<State> state;
};

} // namespace fuzz
