/*
 * Simulates a seeded HID device. Every RandomConnection shares one State, so the generator, the
 * witness, the report count and the erase flag carry across reconnections under one mutex. Each
 * write is shown to the witness before any fault is drawn. Each read builds its answer from the
 * last request: it echoes the command and, for command 0x07, the address, then adds an image
 * block, an erased block or noise. Refusals, held transfers, errors and short reports come at odds
 * set by the connection's mood.
 */
#include "random_device.h"

#include "held_transfers.h"

#include "firmware/firmware_image.h"
#include "link/bl_frame.h"

#include <algorithm>

namespace e2e {

namespace {

const std::u16string kPath =
    u"\\\\?\\hid#vid_04d8&pid_003c#6&f0220&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// How a connection behaves: some answer sensibly with rare faults, so that
// the update runs far; others send anything.
enum class Mood { Plausible, Chaotic };

uint32_t report_address(const Report &report)
{
    // Little-endian address from bytes 2 to 5: bytes 00 40 00 00 give 0x4000. The top byte is
    // widened before its shift so that a value of 0x80 or more does not shift into an int's sign
    // bit.
    return report[2] | report[3] << 8 | report[4] << 16 | static_cast<uint32_t>(report[5]) << 24;
}

} // namespace

struct RandomDevice::State {
    explicit State(unsigned seed) : random(seed) {}

    unsigned below(unsigned n) { return static_cast<unsigned>(random() % n); }
    bool one_in(unsigned n) { return below(n) == 0; }
    uint8_t byte() { return static_cast<uint8_t>(random()); }
    uint16_t word_of(std::initializer_list<uint16_t> likely)
    {
        // One time in five any 16-bit value; otherwise a uniform pick from the list, so repeated
        // entries weigh more. Three entries out of five give 4/5 × 3/5 = 48%.
        if (one_in(5))
            return static_cast<uint16_t>(random());
        return likely.begin()[below(static_cast<unsigned>(likely.size()))];
    }

    Mood mood = Mood::Plausible;
    std::mt19937 random;
    HostTrafficWitness witness;
    bool erased = false;   // the next read of 0x2000 is the blank check
    int reports = 0;
    mutable std::mutex mutex;
};

namespace {

class RandomConnection : public platform::HidConnection {
public:
    // Each connection draws its own lifetime of 0 to 3999 writes from the shared generator.
    RandomConnection(std::shared_ptr<RandomDevice::State> state, int number)
        : state(std::move(state)), number(number), lifetime(static_cast<int>(this->state->below(4000)))
    {
    }

    bool start_write(const uint8_t *report, DWORD length, platform::IoCompletion *done) override
    {
        Report copy{};
        // Longer writes are cut to the report's size, and shorter ones are padded with zeros.
        std::copy(report, report + std::min<DWORD>(length, copy.size()), copy.begin());
        std::unique_lock<std::mutex> lock(state->mutex);
        ++state->reports;
        // The witness and last_request see every report, including those refused below, so a
        // forbidden report counts even when the device rejects it.
        state->witness.sent(copy, number);
        last_request = copy;
        if (copy[1] == 0x04)
            state->erased = true;
        // With lifetime 2, the first two writes pass this test and every later write on this
        // connection is refused.
        if (--lifetime < 0)
            return false;   // unplugged
        const unsigned fault_odds = state->mood == Mood::Plausible ? 3000 : 12;
        // Three independent draws at the mood's odds: refuse, hold the completion until it is
        // aborted, or complete with an error. Only a success is reported to the witness as taken.
        if (state->one_in(fault_odds))
            return false;   // refused at once
        if (state->one_in(fault_odds)) {
            held.hold(done);   // never taken
            return true;
        }
        const DWORD error = state->one_in(fault_odds) ? ERROR_GEN_FAILURE : ERROR_SUCCESS;
        if (error == ERROR_SUCCESS)
            state->witness.write_taken();
        // If the completion starts another transfer on this connection, it would otherwise try to
        // lock the same std::mutex again.
        lock.unlock();
        done->complete(error, error == ERROR_SUCCESS ? length : 0);
        return true;
    }

    bool start_read(uint8_t *buffer, DWORD length, platform::IoCompletion *done) override
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        // Reads have their own odds and ignore the lifetime, so reads can still be answered after
        // writes are refused.
        const unsigned fault_odds = state->mood == Mood::Plausible ? 3000 : 10;
        if (state->one_in(fault_odds))
            return false;
        if (state->one_in(fault_odds)) {
            held.hold(done);   // no answer
            return true;
        }
        if (state->one_in(fault_odds)) {
            lock.unlock();
            done->complete(ERROR_GEN_FAILURE, 0);
            return true;
        }
        Report answer = make_answer();
        DWORD bytes = static_cast<DWORD>(answer.size());
        // 1 read in 500 (plausible) or in 4 (chaotic) delivers only 0 to the full size in bytes,
        // and never more than the host's buffer holds.
        if (state->one_in(state->mood == Mood::Plausible ? 500 : 4))
            bytes = state->below(static_cast<unsigned>(answer.size()) + 1);   // a short report
        bytes = std::min(bytes, length);
        state->witness.delivered(answer, bytes);
        lock.unlock();
        std::copy(answer.begin(), answer.begin() + bytes, buffer);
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
        // Vendor and product each turn random one time in twenty, and one call in thirty fails, so
        // the search also meets foreign ids and failed identity calls.
        out->vendor_id = state->one_in(20) ? static_cast<USHORT>(state->random()) : 0x04D8;
        out->product_id = state->one_in(20) ? static_cast<USHORT>(state->random()) : 0x003C;
        out->version_number = static_cast<USHORT>(state->random());
        out->manufacturer = random_text();
        out->product = random_text();
        return !state->one_in(30);
    }

private:
    // Texts of any length, with or without room for their NUL.
    std::u16string random_text()
    {
        // 0 to 79 units, a quarter of them any 16-bit value and the rest capital letters.
        std::u16string text(state->below(80), u'x');
        for (char16_t &unit : text)
            unit = static_cast<char16_t>(state->one_in(4) ? state->random() : u'A' + state->below(26));
        return text;
    }

    Report make_answer()
    {
        State &s = *state;
        Report answer{};
        // A chaotic connection answers a third of reads with every byte random, the first one
        // included.
        if (s.mood == Mood::Chaotic && s.one_in(3)) {
            for (uint8_t &b : answer)
                b = s.byte();
            return answer;
        }
        const uint8_t command = last_request[1];
        // The command is echoed, but corrupted one time in 200 when plausible and one time in 4
        // when chaotic.
        answer[1] = s.one_in(s.mood == Mood::Plausible ? 200 : 4) ? s.byte() : command;
        if (command == 0x07) {
            // Bytes 2 to 6 of the request, its address and the byte after it, are echoed ahead of
            // the block.
            std::copy(last_request.begin() + 2, last_request.begin() + 7, answer.begin() + 2);
            fill_block(answer, report_address(last_request));
        } else {
            // Any other command, including an unknown one, gets an identification-shaped answer.
            fill_identification(answer);
        }
        return answer;
    }

    void fill_identification(Report &answer)
    {
        State &s = *state;
        auto put = [&answer](int at, uint16_t value) {
            // put(at) writes a little-endian word at bytes at+1 and at+2: put(1, 0x0103) sets byte
            // 2 to 0x03 and byte 3 to 0x01.
            answer[1 + at] = static_cast<uint8_t>(value);
            answer[2 + at] = static_cast<uint8_t>(value >> 8);
        };
        put(1, s.word_of({0x0103, 0x0103, 0x0103, 0x0102, 0x0104}));
        put(3, s.word_of({0xFFFF, 0x0000, 0x0103, 0x8103, 0x8104, 0x8105, 0x0102, 0x8102, 0x0104, 0x8000, 0x7FFF}));
        put(5, s.word_of({0x4D31, 0x4D31, 0x4D31, 0x4D32}));
        put(7, static_cast<uint16_t>(s.random()));
        for (int i = 10; i < 65; ++i)
            answer[i] = s.byte();
    }

    // What the block of the request holds: mostly what the update needs.
    void fill_block(Report &answer, uint32_t address)
    {
        State &s = *state;
        uint8_t *block = answer.data() + answer.size() - kBlockSize;
        // The erase flag is spent on the first read of kAreaStart after an erase, even when that
        // read turns random. A later read there returns image bytes.
        const bool blank_check = s.erased && address == kAreaStart;
        if (blank_check)
            s.erased = false;
        const unsigned odds = s.mood == Mood::Plausible ? 400 : 3;
        // Addresses below kAreaStart, or whose block would run past kAreaEnd, get random bytes. So
        // does one block in 400 or in 3, depending on mood.
        if (s.one_in(odds) || address < kAreaStart || address > kAreaEnd - kBlockSize)
            std::generate(block, block + kBlockSize, [&s] { return s.byte(); });
        else if (blank_check)
            std::fill(block, block + kBlockSize, 0xFF);
        else
            std::copy(firmware_image + address, firmware_image + address + kBlockSize, block);
        // Bytes 7 to 32 get random filler, whatever the block holds.
        for (int i = 7; i < 33; ++i)
            answer[i] = s.byte();
    }

    using State = RandomDevice::State;
    std::shared_ptr<State> state;
    const int number;
    int lifetime;   // reports until the cable is pulled
    Report last_request{};
    HeldTransfers held;
};

} // namespace

// Connections share this State through shared_ptr, so a connection that outlives the device object
// keeps the State alive.
RandomDevice::RandomDevice(unsigned seed) : state(std::make_shared<State>(seed))
{
}

std::vector<std::u16string> RandomDevice::present_interfaces()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->one_in(40))
        return {};
    return {kPath};
}

std::unique_ptr<platform::HidConnection> RandomDevice::open(const std::u16string &path)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    if (path != kPath || state->one_in(40))
        return nullptr;
    // Each open draws a new mood, one in three chaotic, and clears the erase flag. Because the
    // mood lives in the shared State, any older connection still in use follows it too.
    state->mood = state->one_in(3) ? Mood::Chaotic : Mood::Plausible;
    state->erased = false;
    return std::make_unique<RandomConnection>(state, state->witness.opened());
}

void RandomDevice::offered()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->witness.offered();
}

bool RandomDevice::confirm(std::atomic<int32_t> &update_request)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    // There is no confirmation without a standing offer on the current connection, or while the
    // flag is still non-zero.
    if (!state->witness.offer_standing() || update_request != 0)
        return false;
    state->witness.requested();
    update_request = 1;
    return true;
}

void RandomDevice::stray_request(std::atomic<int32_t> &update_request)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    // Unlike confirm, this checks neither an offer nor the flag's current value.
    state->witness.requested();
    update_request = 1;
}

QStringList RandomDevice::violations() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->witness.violations();
}

int RandomDevice::reports_seen() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->reports;
}

int RandomDevice::update_frames_seen() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->witness.update_frames();
}

int RandomDevice::connections_opened() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    // Connections are numbered from 1 in order, so the current number is the count opened.
    return state->witness.current_connection();
}

} // namespace e2e
