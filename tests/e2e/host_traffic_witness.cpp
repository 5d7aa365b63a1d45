#include "host_traffic_witness.h"

#include "firmware/firmware_image.h"

#include <algorithm>

namespace e2e {

namespace {

// Written out here rather than taken from the worker, so that a shared
// mistake cannot hide.
constexpr uint8_t kSlot = 0x40;
constexpr uint8_t kQueryCommand = 0x0C;
constexpr uint8_t kEnterBootloader = 0x18;
constexpr uint8_t kErase = 0x04;
constexpr uint8_t kGetData = 0x07;
constexpr uint8_t kSign = 0x09;
constexpr uint16_t kKestType = 0x4D31;
constexpr uint16_t kSupportedBootloader = 0x0103;
constexpr uint16_t kRunningFlag = 0x8000;
constexpr uint16_t kLastProbedVersion = 0x0102;

bool is_update_command(uint8_t command)
{
    return command == kErase || command == 0x05 || command == 0x06 || command == 0x08 || command == kSign;
}

bool in_command_table(uint8_t command)
{
    return command == kQueryCommand || command == kEnterBootloader || command == kGetData || is_update_command(command);
}

bool is_probe_request(const Report &report)
{
    return report[1] == kGetData && report[2] == 0x00 && report[3] == 0x20 && report[4] == 0 && report[5] == 0 &&
           report[6] == 32;
}

uint16_t word_at(const std::array<uint8_t, 64> &frame, int at)
{
    return static_cast<uint16_t>(frame[at] | frame[at + 1] << 8);
}

uint16_t embedded_version()
{
    return static_cast<uint16_t>(firmware_image[0x7FFF] << 8 | firmware_image[0x7FFE]);
}

// The block of a 32-byte answer: its last 32 bytes.
bool block_equals(const std::array<uint8_t, 64> &frame, const uint8_t *expected)
{
    return std::equal(frame.end() - kBlockSize, frame.end(), expected);
}

uint32_t block_address(const Report &report)
{
    return report[2] | report[3] << 8 | report[4] << 16 | static_cast<uint32_t>(report[5]) << 24;
}

} // namespace

int HostTrafficWitness::opened()
{
    is_offered = false;
    was_requested = false;
    identification.reset();
    probe_answered = false;
    last = LastFrame::Other;
    run_at = -1;
    return ++connection;
}

void HostTrafficWitness::violation(const QString &why, const Report &report)
{
    found << QStringLiteral("connection %1: %2: %3").arg(connection).arg(why, hex_report(report));
}

bool HostTrafficWitness::update_allowed(QString *why) const
{
    if (!is_offered || !was_requested) {
        *why = QStringLiteral("erase without a confirmed offer on this connection");
        return false;
    }
    if (!identification) {
        *why = QStringLiteral("erase before the unit answered the query");
        return false;
    }
    const std::array<uint8_t, 64> &id = *identification;
    uint16_t version = word_at(id, 3);
    if (version == 0xFFFF)
        version = 0;
    const uint16_t proper = version & ~kRunningFlag;
    const bool in_update_mode =
        proper > kLastProbedVersion ? (version & kRunningFlag) == 0 : probe_answered;
    if (word_at(id, 5) != kKestType || word_at(id, 1) != kSupportedBootloader || proper >= embedded_version() ||
        !in_update_mode) {
        *why = QStringLiteral("erase of a unit not identified as a Kest I in update mode with a supported, "
                              "older firmware");
        return false;
    }
    return true;
}

void HostTrafficWitness::sent(const Report &report, int on_connection)
{
    const uint8_t command = report[1];
    if (report[0] != kSlot)
        violation(QStringLiteral("slot byte is not 0x40"), report);
    if (on_connection != connection) {
        violation(QStringLiteral("report on a connection that has ended"), report);
        return;
    }
    if (!in_command_table(command)) {
        violation(QStringLiteral("command outside the table"), report);
        return;
    }
    if (is_update_command(command))
        ++update_frame_count;
    if (run_at >= 0 && run_at < kResetAt) {
        if (last_frame_succeeded) {
            step_run(report);
            return;
        }
        // After its first failure a run sends nothing more; the polling goes on.
        if (command != kQueryCommand && command != kErase) {
            if (command == kSign && verify_differed)
                violation(QStringLiteral("sign after a verify answer that differs"), report);
            else
                violation(QStringLiteral("a frame after frame %1 of the run failed").arg(run_at), report);
            return;
        }
    }
    run_at = -1;
    last = command == kQueryCommand ? LastFrame::Query : is_probe_request(report) ? LastFrame::Probe : LastFrame::Other;
    if (command == kQueryCommand || command == kEnterBootloader || is_probe_request(report))
        return;
    if (command != kErase) {
        violation(QStringLiteral("bootloader command outside an update run"), report);
        return;
    }
    QString why;
    if (!update_allowed(&why))
        violation(why, report);
    if (report != expected_update_reports()[kEraseAt])
        violation(QStringLiteral("erase frame unlike the run's"), report);
    was_requested = false;
    run_at = kEraseAt;
    last_frame_succeeded = false;
    verify_differed = false;
}

void HostTrafficWitness::step_run(const Report &report)
{
    ++run_at;
    last_frame_succeeded = false;
    last = LastFrame::Other;
    if (report == expected_update_reports()[run_at])
        return;
    if (report[1] == kSign && verify_differed)
        violation(QStringLiteral("sign after a verify answer that differs"), report);
    else
        violation(QStringLiteral("frame %1 of the run out of order").arg(run_at), report);
    run_at = -1;
}

void HostTrafficWitness::write_taken()
{
    // A frame with an answer succeeds once its answer came, and held good.
    const bool answered_frame = run_at == kBlankCheckAt || (run_at >= kFirstVerifyAt && run_at < kSignAt);
    if (run_at >= 0 && !answered_frame)
        last_frame_succeeded = true;
}

void HostTrafficWitness::delivered(const Report &report, DWORD bytes)
{
    std::array<uint8_t, 64> frame{};
    if (bytes > 1)
        std::copy(report.begin() + 1, report.begin() + std::min<DWORD>(bytes, DWORD(report.size())), frame.begin());
    answered(frame);
}

void HostTrafficWitness::answered(const std::array<uint8_t, 64> &frame)
{
    if (!identification && frame[0] == kQueryCommand)
        identification = frame;
    if (last == LastFrame::Probe && run_at < 0)
        probe_answered = true;
    if (run_at == kBlankCheckAt) {
        static const std::array<uint8_t, kBlockSize> erased = [] {
            std::array<uint8_t, kBlockSize> bytes;
            bytes.fill(0xFF);
            return bytes;
        }();
        last_frame_succeeded = block_equals(frame, erased.data());
    } else if (run_at >= kFirstVerifyAt && run_at < kSignAt) {
        const Report &request = expected_update_reports()[run_at];
        last_frame_succeeded = block_equals(frame, firmware_image + block_address(request));
        verify_differed = !last_frame_succeeded;
    }
    last = LastFrame::Other;
}

} // namespace e2e
