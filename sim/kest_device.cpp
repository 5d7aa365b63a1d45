/*
 * Models the device's two firmwares over one flash image. The constructor picks flash, mark and
 * mode from the scenario. receive() first lets due time pass and logs the report, then either asks
 * the replay script or checks whether the running firmware takes the command, applies the
 * configured faults and carries it out. A restart raises the boot count and keeps the device off
 * the bus until gone_until. An old application answers the probe by scheduling a simulated key
 * press, which advance() turns into a restart into the bootloader.
 */
#include "sim/kest_device.h"

#include "link/bl_frame.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint16_t kHardwareMajor = 0x0100;
constexpr uint16_t kBootloader12 = 0x0102;
// Applications up to this version cannot restart into the bootloader on
// request; the user holds [+] and [-] instead.
constexpr uint16_t kLastManualSwitchVersion = 0x0102;
constexpr uint16_t kRunningFlag = 0x8000;
constexpr uint16_t kNoValidApplication = 0xFFFF;

// Low byte first: 0x0103 puts 0x03 at frame[at] and 0x01 at frame[at + 1].
void put_word(Frame &frame, size_t at, uint16_t value)
{
    frame[at] = static_cast<uint8_t>(value);
    frame[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Bytes 1 to 4, right after the command byte, form a little-endian address: 00 10 00 00 gives
// 0x1000.
uint32_t frame_address(const Frame &frame)
{
    return static_cast<uint32_t>(frame[1]) | static_cast<uint32_t>(frame[2]) << 8 |
           static_cast<uint32_t>(frame[3]) << 16 | static_cast<uint32_t>(frame[4]) << 24;
}

// Only these commands carry a block address, so only they can match a fault that names an address.
bool is_block_command(uint8_t command)
{
    return command == BL_CMD_PROGRAM || command == BL_CMD_GET_DATA;
}

} // namespace

// Bootloader12 and Other share App13's flash and differ only in the fields set after the switch.
// Blank starts unsigned in the bootloader. Replay dereferences config.recording, so that scenario
// requires a recording.
KestDevice::KestDevice(const Config &config) : config(config)
{
    switch (config.scenario) {
    case Scenario::App13:
    case Scenario::Bootloader12:
    case Scenario::Other:
        memory = flash_with_application(0x0103);
        break;
    case Scenario::App12:
        memory = flash_with_application(0x0102);
        break;
    case Scenario::Bootloader:
        memory = flash_with_application(0x0103);
        bootloader_mode = true;
        break;
    case Scenario::Blank:
        memory = blank_flash();
        mark = false;
        bootloader_mode = true;
        break;
    case Scenario::Current:
        memory = flash_with_embedded_image();
        break;
    case Scenario::Newer:
        memory = flash_with_application(0x0105);
        break;
    case Scenario::Replay:
        memory = blank_flash();
        replay = std::make_shared<ReplayScript>(*config.recording);
        break;
    }
    if (config.scenario == Scenario::Bootloader12)
        bootloader_version = kBootloader12;
    if (config.scenario == Scenario::Other)
        device_type = kKestDeviceType + 1;
}

// Replaces the state without calling changed(), so restored contents are not counted as a new
// change to persist.
void KestDevice::restore(const Flash &flash, bool valid, bool bootloader)
{
    memory = flash;
    mark = valid;
    bootloader_mode = bootloader;
}

// Off the bus while unplugged, and also during a restart until the clock reaches gone_until.
bool KestDevice::present(Micros now) const
{
    return !unplugged && now >= gone_until;
}

// Raising the boot makes handles opened before the unplug stale, and any pending key press is
// dropped.
void KestDevice::unplug()
{
    unplugged = true;
    ++boot_count;
    keys_pressed_at.reset();
}

// Plugging in a device that is already on the bus does nothing. Otherwise it powers up, into the
// bootloader only when the flash is unsigned.
void KestDevice::plug_in(Micros now)
{
    if (!unplugged)
        return;
    unplugged = false;
    restart(now, !mark);
}

std::optional<Micros> KestDevice::next_event() const
{
    // The end of a restart needs no event: presence is read from the clock.
    return keys_pressed_at;
}

// The restart is dated at the key press rather than at now, so a late call still ends the restart
// at the same modelled time.
void KestDevice::advance(Micros now)
{
    if (keys_pressed_at && now >= *keys_pressed_at)
        restart(*keys_pressed_at, true);
}

// With restart_ms 500 and now 2000000, the device is back on the bus at 2500000. Only a real
// change of mode counts as a persistent change.
void KestDevice::restart(Micros now, bool into_bootloader)
{
    ++boot_count;
    gone_until = now + static_cast<Micros>(config.restart_ms) * 1000;
    keys_pressed_at.reset();
    if (bootloader_mode != into_bootloader) {
        bootloader_mode = into_bootloader;
        changed();
    }
}

// ENTER_BOOTLOADER is taken only by a running application newer than the manual-switch version: a
// stored 0x0102 (with the running flag masked off) is ignored, while 0x0103 is taken.
bool KestDevice::takes_command(uint8_t command) const
{
    switch (command) {
    case BL_CMD_QUERY_INFO:
        return true;
    case BL_CMD_ENTER_BOOTLOADER:
        return !bootloader_mode && (stored_version(memory) & ~kRunningFlag) > kLastManualSwitchVersion;
    case BL_CMD_ERASE:
    case BL_CMD_PROGRAM:
    case BL_CMD_PROGRAM_COMPLETE:
    case BL_CMD_GET_DATA:
    case BL_CMD_RESET:
    case BL_CMD_SIGN:
        return bootloader_mode;
    default:
        return false;
    }
}

// A fault fires once, or on every match when repeat_faults is set; `fired` records that it has
// fired.
bool KestDevice::fires(bool &fired)
{
    if (fired && !config.repeat_faults)
        return false;
    fired = true;
    return true;
}

// The command must match. When the fault names an address, it also needs a block command at
// exactly that address. A match then uses up the fault unless faults repeat.
bool KestDevice::fault_matches(const std::optional<FaultPoint> &fault, bool &fired, uint8_t command,
                               uint32_t address)
{
    if (!fault || fault->command != command)
        return false;
    if (fault->address && (!is_block_command(command) || *fault->address != address))
        return false;
    return fires(fired);
}

Reception KestDevice::receive(const Report &report, Micros now)
{
    // Time passes before the report is examined, so a key press due by now has already restarted
    // the device. Every report is logged, even in replay and even when it is ignored.
    advance(now);
    received.push_back(report);
    if (replay) {
        Reception reception;
        reception.answer = replay->answer(report);
        return reception;
    }
    Frame frame;
    // Report byte 0 is the slot byte and is dropped, so the frame's byte 0 is the command.
    std::copy(report.begin() + 1, report.end(), frame.begin());
    const uint8_t command = frame[0];

    if (!takes_command(command)) {
        // An old application ignores the probe; the user, told how, switches by hand.
        if (!bootloader_mode && command == BL_CMD_GET_DATA && !keys_pressed_at &&
            (stored_version(memory) & ~kRunningFlag) <= kLastManualSwitchVersion)
            keys_pressed_at = now + static_cast<Micros>(config.keys_ms) * 1000;
        // An ignored command gets the default reception: the write completes and no answer comes.
        return {};
    }

    const uint32_t address = frame_address(frame);
    Reception reception;
    // The unplug fault is checked before mute, so the write fails when both match.
    if (fault_matches(config.unplug, unplug_fired, command, address)) {
        reception.write = Reception::Write::Fails;
        restart(now, !mark);   // back as from a power cycle
        return reception;
    }
    if (fault_matches(config.mute, mute_fired, command, address)) {
        // Under mute, a query or data request is taken but never answered, while any other command
        // leaves its write pending.
        const bool answers = command == BL_CMD_QUERY_INFO || command == BL_CMD_GET_DATA;
        reception.write = answers ? Reception::Write::Completes : Reception::Write::StaysPending;
        return reception;
    }
    return carry_out(frame, now);
}

Reception KestDevice::carry_out(const Frame &frame, Micros now)
{
    Reception reception;
    // carried_out stays set even when the erase fault skips the erase.
    reception.carried_out = true;
    switch (frame[0]) {
    case BL_CMD_QUERY_INFO:
        reception.answer = query_answer();
        break;
    case BL_CMD_GET_DATA:
        reception.answer = data_answer(frame);
        break;
    case BL_CMD_ENTER_BOOTLOADER:
        restart(now, true);
        break;
    case BL_CMD_ERASE:
        if (config.erase_fails && fires(erase_failure_fired))
            break;
        // The bootloader area below kBootloaderEnd is kept, and the validity mark is cleared.
        std::fill(memory.begin() + kBootloaderEnd, memory.end(), 0xFF);
        mark = false;
        changed();
        break;
    case BL_CMD_PROGRAM:
        program(frame);
        break;
    case BL_CMD_SIGN:
        if (!mark) {
            mark = true;
            changed();
        }
        break;
    case BL_CMD_RESET:
        restart(now, !mark);
        break;
    default:   // PROGRAM_COMPLETE: nothing is buffered, so nothing to flush
        break;
    }
    return reception;
}

Frame KestDevice::query_answer() const
{
    // A running application reports its version with the running flag set. In the bootloader the
    // flag is cleared, or kNoValidApplication is reported when the flash is unsigned.
    const uint16_t stored = stored_version(memory);
    uint16_t application;
    if (!bootloader_mode)
        application = stored | kRunningFlag;
    else
        application = mark ? static_cast<uint16_t>(stored & ~kRunningFlag) : kNoValidApplication;

    Frame answer{};
    answer[0] = BL_CMD_QUERY_INFO;
    put_word(answer, 1, bootloader_version);
    put_word(answer, 3, application);
    put_word(answer, 5, device_type);
    put_word(answer, 7, static_cast<uint16_t>(kHardwareMajor | config.board_revision));
    // The bootloader reports its own serial when one is configured; otherwise both firmwares
    // report config.serial.
    const std::array<uint8_t, 8> &serial =
        bootloader_mode && config.bootloader_serial ? *config.bootloader_serial : config.serial;
    std::copy(serial.begin(), serial.end(), answer.begin() + 9);
    return answer;
}

// A request the device cannot serve (too large, or reaching past the end of
// flash) is answered with size 0 and no data.
Frame KestDevice::data_answer(const Frame &request) const
{
    // The first five bytes echo the command and address. The data sits at the end of the frame, so
    // a 58-byte block fills bytes 6 to 63.
    Frame answer{};
    std::copy(request.begin(), request.begin() + 5, answer.begin());
    const uint32_t address = frame_address(request);
    const unsigned size = request[5];
    // Comparing size with kFlashSize - address avoids overflow in address + size.
    if (size > kMaxBlockSize || address >= kFlashSize || size > kFlashSize - address)
        return answer;
    answer[5] = static_cast<uint8_t>(size);
    std::copy(memory.begin() + address, memory.begin() + address + size, answer.end() - size);
    return answer;
}

// Flash can only clear bits; a block that reaches outside the application
// area is refused as a whole.
void KestDevice::program(const Frame &request)
{
    const uint32_t address = frame_address(request);
    const unsigned size = request[5];
    // Unlike reads, programming also refuses addresses below kBootloaderEnd, so the bootloader
    // area is never written.
    if (size > kMaxBlockSize || address < kBootloaderEnd || address >= kFlashSize ||
        size > kFlashSize - address)
        return;
    // The data is taken from the end of the frame, mirroring data_answer.
    const uint8_t *data = request.data() + request.size() - size;
    bool any_change = false;
    for (unsigned i = 0; i < size; ++i) {
        // AND models flash: programming 0xF0 with 0x3C leaves 0x30.
        const uint8_t programmed = memory[address + i] & data[i];
        any_change |= programmed != memory[address + i];
        memory[address + i] = programmed;
    }
    // The corrupt fault flips bit 0 of the block's first byte after programming, and it counts as
    // a change even when programming changed nothing.
    if (size > 0 && config.corrupt_address && *config.corrupt_address == address && fires(corrupt_fired)) {
        memory[address] ^= 0x01;
        any_change = true;
    }
    if (any_change)
        changed();
}

} // namespace sim
