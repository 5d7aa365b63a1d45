#pragma once

// A HID backend for tests whose answers a test script decides: one device on
// the bus, a reply chosen per request, and every received frame on record.
// It answers what the simulated Kest I never would (other echo bytes, odd
// versions, writes that never finish, reads that never complete).

#include "platform/hid_backend.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace testing_kest {

using Frame = std::array<uint8_t, 64>;

struct Reply {
    enum class Kind {
        Answer,       // the write completes and `answer` is the next input report
        NoAnswer,     // the write completes; nothing comes back
        StuckWrite,   // the write never completes
        Refused,      // the write is refused at once, as for a device that has gone
    };
    Kind kind = Kind::NoAnswer;
    Frame answer{};

    static Reply with(const Frame &answer) { return {Kind::Answer, answer}; }
    static Reply none() { return {}; }
    static Reply stuck() { return {Kind::StuckWrite, {}}; }
    static Reply refused() { return {Kind::Refused, {}}; }
};

// Called on the thread that writes; `connection` counts the opens, from 1.
using Script = std::function<Reply(const Frame &request, int connection)>;

// The identification record a query answer carries.
struct IdentityRecord {
    uint16_t bootloader_version = 0x0103;
    uint16_t application_version = 0x8103;
    uint16_t device_type = 0x4D31;
    uint16_t hardware_version = 0x0002;
    std::array<uint8_t, 8> serial{{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}};
};

Frame query_answer(const IdentityRecord &identity, uint8_t echo = 0x0C);
Frame frame_of(std::initializer_list<uint8_t> leading_bytes);   // the rest zero
uint32_t frame_address(const Frame &frame);

class ScriptedKest : public platform::HidBackend {
public:
    explicit ScriptedKest(Script script);
    ~ScriptedKest() override;

    std::vector<std::u16string> present_interfaces() override;
    std::unique_ptr<platform::HidConnection> open(const std::u16string &path) override;
    bool presents_real_hardware() const override;

    void set_present(bool present);
    // Claims to be a real device, as a backend over hidapi does (default: a test double).
    void set_real_hardware(bool real);
    // While not ERROR_SUCCESS, opening the listed device fails with this error
    // (ERROR_ACCESS_DENIED: a hidraw node without access rights).
    void refuse_opens(DWORD error);
    std::vector<Frame> requests() const;   // every frame written, in order
    int count_of(uint8_t command) const;
    int opens() const;

    struct Bus;

private:
    std::shared_ptr<Bus> bus;   // shared with the open connections
};

// Answers every query with `identity`'s record, and nothing else.
Script answers_queries(const IdentityRecord &identity);

} // namespace testing_kest
