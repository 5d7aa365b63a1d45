#pragma once

// What a device sees of the host, held against what the host may send: every
// report starts with the slot byte and carries a command of the table; the
// update starts only on a connection that offered it, was confirmed while
// it was open, and whose first query answer showed a Kest I with the
// supported bootloader, older than the embedded firmware and in update mode
// (for firmwares up to 1.2, one that answered the probe); a run sends its
// frames in order and none after one that failed, a blank check that was not
// blank or a verify answer that differs. The device tells it what it sent,
// whether each write was taken and each answer it delivered; not thread-safe.

#include "expected_update.h"

#include "platform/win32_api.h"

#include <QStringList>

#include <optional>

namespace e2e {

class HostTrafficWitness {
public:
    // A new connection; its number, from 1.
    int opened();
    int current_connection() const { return connection; }
    // The worker offered the update on the current connection.
    void offered() { is_offered = true; }
    bool offer_standing() const { return is_offered; }
    // The update flag was set while the current connection was open.
    void requested() { was_requested = true; }

    // A report the host wrote on `on_connection`, before the device acts on it.
    void sent(const Report &report, int on_connection);
    // The write of the last report completed successfully.
    void write_taken();
    // A read on the current connection completed successfully: the first
    // `bytes` of `report` (slot byte, then the frame) reached the host's
    // buffer, which holds zeros past them.
    void delivered(const Report &report, DWORD bytes);

    QStringList violations() const { return found; }
    int update_frames() const { return update_frame_count; }   // erase, program, complete, sign, reset

private:
    enum class LastFrame { Query, Probe, Other };

    void answered(const std::array<uint8_t, 64> &frame);
    bool update_allowed(QString *why) const;
    void violation(const QString &why, const Report &report);
    void step_run(const Report &report);

    int connection = 0;
    bool is_offered = false;
    bool was_requested = false;
    std::optional<std::array<uint8_t, 64>> identification;   // the first valid query answer
    bool probe_answered = false;
    LastFrame last = LastFrame::Other;

    // The run in progress: the index of its last frame in a complete run, -1 for none.
    int run_at = -1;
    bool last_frame_succeeded = false;
    bool verify_differed = false;

    int update_frame_count = 0;
    QStringList found;
};

} // namespace e2e
