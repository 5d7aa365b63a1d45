#pragma once

// Building reports and configurations for the simulator's tests, and an
// IoCompletion that records what the backend reported.

#include "link/bl_frame.h"
#include "platform/clock.h"
#include "platform/hid_backend.h"
#include "sim/kest_device.h"
#include "sim/sim_config.h"

#include <QtGlobal>

#include <QTemporaryFile>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace sim_test {

using sim::Frame;
using sim::Report;

// A report as the updater writes it: slot byte 0x40, then the frame, with a
// block right-aligned in the last `data.size()` bytes.
inline Report report(uint8_t command, uint32_t address = 0, std::vector<uint8_t> data = {})
{
    Report r{};
    r[0] = BL_REPORT_SLOT;
    r[1] = command;
    for (int i = 0; i < 4; ++i)
        r[2 + i] = static_cast<uint8_t>(address >> (8 * i));
    r[6] = static_cast<uint8_t>(data.size());
    if (!data.empty())   // an empty copy to r.end() trips a false -Warray-bounds
        std::copy(data.begin(), data.end(), r.end() - data.size());
    return r;
}

// A GET_DATA request for `size` bytes (the data field left empty).
inline Report get_request(uint32_t address, uint8_t size)
{
    Report r = report(BL_CMD_GET_DATA, address);
    r[6] = size;
    return r;
}

inline std::vector<uint8_t> pattern(size_t size, uint8_t first, uint8_t step = 7)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(first + step * i);
    return bytes;
}

inline sim::Config config(const std::string &text)
{
    std::string error;
    const auto parsed = sim::parse_config(text, &error);
    if (!parsed)
        qFatal("test configuration \"%s\" rejected: %s", text.c_str(), error.c_str());
    return *parsed;
}

inline uint16_t word_at(const Frame &frame, size_t at)
{
    return static_cast<uint16_t>(frame[at] | frame[at + 1] << 8);
}

constexpr sim::Micros ms = 1000;

// Records the one completion of an operation, and when it came (clock time).
class Recorder : public platform::IoCompletion {
public:
    Recorder() = default;
    // `during` runs inside the completion, before it is recorded.
    explicit Recorder(std::function<void()> during) : during(std::move(during)) {}

    void complete(DWORD error, DWORD bytes) override
    {
        const sim::Micros now = platform::now_us();
        if (during)
            during();
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        last_error = error;
        last_bytes = bytes;
        at = now;
        cv.notify_all();
    }
    sim::Micros completed_at() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return at;
    }
    bool done() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls > 0;
    }
    int call_count() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    DWORD error() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return last_error;
    }
    DWORD bytes() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return last_bytes;
    }
    // Waits in real time; true once completed.
    bool wait(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, limit, [this] { return calls > 0; });
    }

private:
    std::function<void()> during;
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    int calls = 0;
    DWORD last_error = 0;
    DWORD last_bytes = 0;
    sim::Micros at = -1;
};

// Collects what the process writes on stderr while it lives.
class StderrCapture {
public:
    StderrCapture()
    {
        file.open();
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        dup2(file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        restore();
        file.seek(0);
        return QString::fromUtf8(file.readAll());
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        saved = -1;
    }
    QTemporaryFile file;
    int saved = -1;
};

} // namespace sim_test
