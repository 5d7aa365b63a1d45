#pragma once

// A HidBackend double whose every transfer does what the test scripted:
// complete at once or later, fail, deliver a short read, be rejected, or hang
// until aborted. It keeps every report it was handed.

#include "platform/clock.h"
#include "platform/hid_backend.h"

#include <QMetaType>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace scripted {

using Report = std::array<uint8_t, 65>;

struct Step {
    enum class Kind { Complete, Reject, Hang };

    Kind kind = Kind::Complete;
    DWORD error = ERROR_SUCCESS;    // the completion's error
    DWORD bytes = 65;               // bytes reported; a read delivers that many of `data`
    platform::Micros delay_us = 0;  // 0: on the starting thread, before start_* returns
    Report data{};                  // a read's report, slot byte first

    static Step done() { return {}; }
    static Step rejected() { return {Kind::Reject, ERROR_SUCCESS, 0, 0, {}}; }
    // Pending until aborted or finish_hanging(); then completes like done() or answer().
    static Step hanging() { return {Kind::Hang, ERROR_SUCCESS, 65, 0, {}}; }
    static Step answer(const Report &report, DWORD bytes = 65) { return {Kind::Complete, ERROR_SUCCESS, bytes, 0, report}; }

    // This step, pending until aborted or finish_hanging().
    Step until_finished() const
    {
        Step step = *this;
        step.kind = Kind::Hang;
        return step;
    }
    // Completes `delay` of clock time after it started, from another thread.
    Step later(platform::Micros delay) const
    {
        Step step = *this;
        step.delay_us = delay;
        return step;
    }
    Step with_error(DWORD completion_error) const
    {
        Step step = *this;
        step.error = completion_error;
        return step;
    }
};

struct Interface {
    std::u16string path;
    platform::HidIdentity identity;
    bool present = true;            // false: listed as a device that is gone
    bool attributes_fail = false;   // the identity query fails
    DWORD open_error = ERROR_SUCCESS;   // otherwise the open fails with it, the interface listed
};

// A Kest I interface at `path`: ids 0x04D8/0x003C, version 0x0103, both strings set.
Interface kest_interface(std::u16string path);

// The path of the Kest I that most tests plug in, as Windows spells it.
extern const std::u16string kKestPath;

// A fresh backend with the Kest I at kKestPath, installed on the bus.
std::shared_ptr<class ScriptedBackend> install_kest();

// CreateFileW the way the transport opens a device.
HANDLE open_path(const std::u16string &path);

class ScriptedBackend : public platform::HidBackend {
public:
    ScriptedBackend();
    ~ScriptedBackend() override;

    void add(Interface interface);
    void set_present(const std::u16string &path, bool present);

    // Consumed in order, one per started transfer; with none left a transfer completes at once.
    void script_write(Step step);
    void script_read(Step step);

    // Completes every hanging transfer as its step says (error, bytes, data).
    void finish_hanging();

    std::vector<Report> written() const;   // every report start_write was handed
    int reads_started() const;
    const void *last_read_buffer() const;  // the buffer the last start_read was handed
    int in_flight() const;                 // started and not completed yet
    int aborted() const;                   // given up to an abort, or ended aborted by a close, so far
    std::vector<std::u16string> opened() const;
    int open_connections() const;

    std::vector<std::u16string> present_interfaces() override;
    // Every interface added, the gone ones too, in the order added.
    std::vector<platform::ListedInterface> listed_interfaces() override;
    std::unique_ptr<platform::HidConnection> open(const std::u16string &path) override;

    struct State;

private:
    std::shared_ptr<State> state;
};

} // namespace scripted

// Steps travel in QtTest data tables.
Q_DECLARE_METATYPE(scripted::Step)
