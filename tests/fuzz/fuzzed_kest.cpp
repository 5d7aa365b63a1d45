#include "fuzzed_kest.h"

#include "sim/kest_device.h"
#include "tests/e2e/held_transfers.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace fuzz {

namespace {

const std::u16string kPath =
    u"\\\\?\\hid#vid_04d8&pid_003c#6&f0220&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// The model's own time: each look at the bus is a second, each transfer 50 ms,
// so that its restarts and its user's keys come after a few steps.
constexpr sim::Micros kLookUs = 1000 * 1000;
constexpr sim::Micros kTransferUs = 50 * 1000;

// What a step's byte means; plain bytes (the low ones) let the model answer.
enum : uint8_t {
    // A look at the bus.
    LOOK_MISSES = 0xF8,        // and up: the device is not listed this time
    LOOK_PLUGS_BACK = 0x80,    // below: a pulled cable is plugged back
    // An open.
    OPEN_DENIED = 0xF0,        // to 0xF7: access denied
    OPEN_NOT_FOUND = 0xF8,     // and up
    // The identity query of an open handle.
    IDENTITY_FAILS = 0xF0,     // to 0xF3
    IDENTITY_VENDOR = 0xF4,    // to 0xF7: another vendor id
    IDENTITY_PRODUCT = 0xF8,   // to 0xFB: another product id
    IDENTITY_NO_TEXT = 0xFC,   // and up: no manufacturer or product string
    // A write.
    WRITE_REFUSED = 0xE0,      // to 0xE7
    WRITE_HELD = 0xE8,         // to 0xEF: never taken until cancelled
    WRITE_FAILS = 0xF0,        // to 0xF3: completes with an error
    WRITE_UNPLUGS = 0xF4,      // to 0xF7: the cable is pulled
    WRITE_CONFIRMED = 0xF8,    // to 0xFB: taken, and the user confirms meanwhile
    WRITE_IGNORED = 0xFC,      // and up: taken, and the device does nothing with it
    // A read.
    READ_LOST = 0xD0,          // to 0xD7: no answer
    READ_REFUSED = 0xD8,       // to 0xDB
    READ_FAILS = 0xDC,         // to 0xDF
    READ_UNPLUGS = 0xE0,       // to 0xE7
    READ_SHORT = 0xE8,         // to 0xEF: the next byte is the length
    READ_EDITED = 0xF0,        // and up: the low nibble + 1 edits, two bytes each
    // The user, when the update is offered.
    USER_DECLINES = 0xE0,      // and up
};

bool in(uint8_t byte, uint8_t from, uint8_t count)
{
    return byte >= from && byte - from < count;
}

// The options byte: bit 0 a unit without a serial, bit 1 a bootloader that
// reports none, bits 2-3 the host's choice, bits 4-7 the board revision.
constexpr uint8_t kChoiceShift = 2;

sim::Config scenario_of(uint8_t choice, uint8_t options)
{
    static const sim::Scenario scenarios[] = {
        sim::Scenario::App13,   sim::Scenario::App12,  sim::Scenario::Bootloader,   sim::Scenario::Blank,
        sim::Scenario::Current, sim::Scenario::Newer,  sim::Scenario::Bootloader12, sim::Scenario::Other,
    };
    sim::Config config;
    config.scenario = scenarios[choice % std::size(scenarios)];
    config.restart_ms = 500;
    config.keys_ms = 1000;
    config.board_revision = static_cast<uint8_t>(options >> 4);
    if (options & 1)
        config.serial.fill(0);
    if (options & 2)
        config.bootloader_serial = std::array<uint8_t, 8>{};
    return config;
}

} // namespace

struct FuzzedKest::State {
    // The first two bytes choose the scenario and its options.
    State(const uint8_t *data, size_t size)
        : bytes(data, data + size),
          at(std::min<size_t>(size, 2)),
          options(size > 1 ? data[1] : 0),
          model(scenario_of(size > 0 ? data[0] : 0, options))
    {
        silence.start();
    }

    // The next step's byte; none once they have run out, and from then on
    // the device is gone.
    std::optional<uint8_t> take()
    {
        ++step_count;
        silence.restart();
        if (at >= bytes.size()) {
            if (!spent) {
                spent = true;
                spent_changed.notify_all();
            }
            return std::nullopt;
        }
        return bytes[at++];
    }
    uint8_t take_or(uint8_t otherwise) { return take().value_or(otherwise); }

    void confirm()
    {
        if (update_request && *update_request == 0) {
            witness.requested();
            *update_request = 1;
        }
    }

    std::mutex mutex;
    std::condition_variable spent_changed;
    std::vector<uint8_t> bytes;
    size_t at;
    bool spent = false;
    bool host_ended = false;
    int step_count = 0;
    QElapsedTimer silence;
    uint8_t options;
    sim::KestDevice model;
    sim::Micros now = 0;
    bool cable_out = false;
    std::atomic<int32_t> *update_request = nullptr;
    e2e::HostTrafficWitness witness;
};

namespace {

class FuzzedConnection : public platform::HidConnection {
public:
    using State = FuzzedKest::State;

    FuzzedConnection(std::shared_ptr<State> state, int number)
        : state(std::move(state)), number(number), boot(this->state->model.boot())
    {
    }

    bool start_write(const uint8_t *report, DWORD length, platform::IoCompletion *done) override
    {
        sim::Report copy{};
        std::copy(report, report + std::min<DWORD>(length, copy.size()), copy.begin());
        std::unique_lock<std::mutex> lock(state->mutex);
        state->now += kTransferUs;
        state->witness.sent(copy, number);
        const std::optional<uint8_t> step = state->take();
        if (!step || gone())
            return false;
        const uint8_t byte = *step;
        if (in(byte, WRITE_REFUSED, 8))
            return false;
        if (in(byte, WRITE_HELD, 8)) {
            held.hold(done);
            return true;
        }
        if (in(byte, WRITE_UNPLUGS, 4)) {
            pull_cable();
            return false;
        }
        answer.reset();
        DWORD error = ERROR_SUCCESS;
        if (in(byte, WRITE_FAILS, 4)) {
            error = ERROR_GEN_FAILURE;
        } else if (byte < WRITE_FAILS || in(byte, WRITE_CONFIRMED, 4)) {
            const sim::Reception reception = state->model.receive(copy, state->now);
            if (reception.write == sim::Reception::Write::StaysPending) {
                held.hold(done);
                return true;
            }
            if (reception.write == sim::Reception::Write::Fails)
                return false;
            answer = reception.answer;
        }
        if (error == ERROR_SUCCESS)
            state->witness.write_taken();
        if (in(byte, WRITE_CONFIRMED, 4))
            state->confirm();
        lock.unlock();
        done->complete(error, error == ERROR_SUCCESS ? length : 0);
        return true;
    }

    bool start_read(uint8_t *buffer, DWORD length, platform::IoCompletion *done) override
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->now += kTransferUs;
        const std::optional<uint8_t> step = state->take();
        if (!step || gone())
            return false;
        const uint8_t byte = *step;
        const std::optional<sim::Frame> pending = answer;
        answer.reset();
        if (in(byte, READ_REFUSED, 4))
            return false;
        if (in(byte, READ_UNPLUGS, 8)) {
            pull_cable();
            return false;
        }
        if (in(byte, READ_FAILS, 4)) {
            lock.unlock();
            done->complete(ERROR_GEN_FAILURE, 0);
            return true;
        }
        if (in(byte, READ_LOST, 8) || (byte < READ_LOST && !pending)) {
            held.hold(done);
            return true;
        }
        sim::Frame frame = pending.value_or(sim::Frame{});
        DWORD bytes = 1 + static_cast<DWORD>(frame.size());
        if (in(byte, READ_SHORT, 8)) {
            bytes = state->take_or(0) % (bytes + 1);
        } else if (byte >= READ_EDITED) {
            for (int edits = (byte & 0x0F) + 1; edits > 0; --edits) {
                const uint8_t at = state->take_or(0) % frame.size();
                frame[at] = state->take_or(0);
            }
        }
        sim::Report report{};
        std::copy(frame.begin(), frame.end(), report.begin() + 1);
        bytes = std::min(bytes, length);
        state->witness.delivered(report, bytes);
        lock.unlock();
        std::copy(report.begin(), report.begin() + bytes, buffer);
        done->complete(ERROR_SUCCESS, bytes);
        return true;
    }

    bool abort(platform::IoCompletion *operation) override
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        return held.abort(operation);
    }

    bool identity(platform::HidIdentity *out) override
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        const std::optional<uint8_t> step = state->take();
        if (!step || in(*step, IDENTITY_FAILS, 4))
            return false;
        out->vendor_id = in(*step, IDENTITY_VENDOR, 4) ? 0x04D9 : 0x04D8;
        out->product_id = in(*step, IDENTITY_PRODUCT, 4) ? 0x003D : 0x003C;
        out->version_number = 0x0100;
        if (*step < IDENTITY_NO_TEXT) {
            out->manufacturer = u"Velandrix";
            out->product = u"Kest I";
        }
        return true;
    }

private:
    // Under the state's lock.
    bool gone() const
    {
        return state->spent || state->cable_out || state->model.boot() != boot || !state->model.present(state->now);
    }
    void pull_cable()
    {
        state->model.unplug();
        state->cable_out = true;
    }

    std::shared_ptr<State> state;
    const int number;
    const unsigned boot;   // the device's boot when opened; a restart makes the handle stale
    std::optional<sim::Frame> answer;   // to the last report taken, for the next read
    e2e::HeldTransfers held;
};

} // namespace

FuzzedKest::FuzzedKest(const uint8_t *data, size_t size) : state(std::make_shared<State>(data, size)) {}

FuzzedKest::~FuzzedKest() = default;

std::vector<std::u16string> FuzzedKest::present_interfaces()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->now += kLookUs;
    state->model.advance(state->now);
    const std::optional<uint8_t> step = state->take();
    if (!step)
        return {};
    if (state->cable_out && *step < LOOK_PLUGS_BACK) {
        state->cable_out = false;
        state->model.plug_in(state->now);
    }
    if (state->cable_out || *step >= LOOK_MISSES || !state->model.present(state->now))
        return {};
    return {kPath};
}

std::unique_ptr<platform::HidConnection> FuzzedKest::open(const std::u16string &path)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    const std::optional<uint8_t> step = state->take();
    if (!step || path != kPath || state->cable_out || !state->model.present(state->now) || *step >= OPEN_NOT_FOUND) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (*step >= OPEN_DENIED) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return std::make_unique<FuzzedConnection>(state, state->witness.opened());
}

void FuzzedKest::confirm_into(std::atomic<int32_t> *update_request)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->update_request = update_request;
}

void FuzzedKest::offered()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->witness.offered();
    const std::optional<uint8_t> step = state->take();
    if (step && *step < USER_DECLINES)
        state->confirm();
}

DeviceChoice FuzzedKest::choice() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    switch ((state->options >> kChoiceShift) & 3) {
    case 0:
        return {DeviceChoice::Kind::First, QString(), QString()};
    case 1:
        return {DeviceChoice::Kind::Only, QString(), QString()};
    case 2:
        return {DeviceChoice::Kind::Path, QString::fromStdU16String(kPath), QString()};
    default: {
        const std::array<uint8_t, 8> serial = scenario_of(0, state->options).serial;
        return {DeviceChoice::Kind::Serial, QString(),
                QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(serial.data()), 8).toHex().toUpper())};
    }
    }
}

void FuzzedKest::host_ended()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->host_ended = true;
    state->spent_changed.notify_all();
}

bool FuzzedKest::wait_until_spent(int silence_ms)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->spent && !state->host_ended) {
        if (state->silence.hasExpired(silence_ms))
            return false;
        state->spent_changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

int FuzzedKest::steps() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->step_count;
}

QStringList FuzzedKest::violations() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->witness.violations();
}

} // namespace fuzz
