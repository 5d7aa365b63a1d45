/*
 * A scripted fake HID device for the worker tests. One shared Bus holds the script and records
 * every request, along with the presence flag, the open refusal and the open count. Each
 * successful open makes a Connection, numbered from 1, that hands each written frame to the
 * script. An answer goes to the oldest waiting read, or is queued until a read arrives. A
 * StuckWrite reply keeps the write's completion until it is aborted or the connection is
 * destroyed. Reports carry a leading slot byte, which writes strip and reads add.
 */
#include "tests/worker/support/scripted_kest.h"


#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

namespace testing_kest {

namespace {

const std::u16string DEVICE_PATH =
    u"\\\\?\\hid#vid_04d8&pid_003c#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Little-endian: a value of 0x0102 puts 0x02 at `at` and 0x01 at `at + 1`.
void put_le16(Frame &frame, int at, uint16_t value)
{
    frame[at] = static_cast<uint8_t>(value);
    frame[at + 1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

// Layout: the echoed command at byte 0, four 16-bit little-endian fields at bytes 1, 3, 5 and 7,
// then the serial from byte 9.
Frame query_answer(const IdentityRecord &identity, uint8_t echo)
{
    Frame frame{};
    frame[0] = echo;
    put_le16(frame, 1, identity.bootloader_version);
    put_le16(frame, 3, identity.application_version);
    put_le16(frame, 5, identity.device_type);
    put_le16(frame, 7, identity.hardware_version);
    std::copy(identity.serial.begin(), identity.serial.end(), frame.begin() + 9);
    return frame;
}

Frame frame_of(std::initializer_list<uint8_t> leading_bytes)
{
    Frame frame{};
    std::copy(leading_bytes.begin(), leading_bytes.end(), frame.begin());
    return frame;
}

uint32_t frame_address(const Frame &frame)
{
    // Bytes 1 to 4 are read as a little-endian 32-bit address; for example, bytes 00 20 00 00 give
    // 0x2000. Byte 4 is widened to unsigned before its 24-bit shift.
    return frame[1] | (frame[2] << 8) | (frame[3] << 16) | (static_cast<uint32_t>(frame[4]) << 24);
}

Script answers_queries(const IdentityRecord &identity)
{
    return [identity](const Frame &request, int) {
        return request[0] == 0x0C ? Reply::with(query_answer(identity)) : Reply::none();
    };
}

struct ScriptedKest::Bus {
    explicit Bus(Script script) : script(std::move(script)) {}

    Reply reply_to(const Frame &request, int connection)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The request is recorded under the lock before the script runs, so requests() also
            // holds refused ones. The script is called outside the lock, so it may call the
            // locking accessors without deadlock.
            received.push_back(request);
        }
        return script(request, connection);
    }

    const Script script;
    mutable std::mutex mutex;
    bool present = true;
    bool real_hardware = false;
    DWORD open_refusal = ERROR_SUCCESS;
    int open_count = 0;
    std::vector<Frame> received;
};

namespace {

class Connection : public platform::HidConnection {
public:
    Connection(std::shared_ptr<ScriptedKest::Bus> bus, int number) : bus(std::move(bus)), number(number) {}
    ~Connection() override
    {
        // Completes every still-pending read and stuck write as aborted, so none is left without a
        // completion.
        for (const PendingRead &read : reads)
            read.done->complete(ERROR_OPERATION_ABORTED, 0);
        for (platform::IoCompletion *write : stuck_writes)
            write->complete(ERROR_OPERATION_ABORTED, 0);
    }

    bool start_write(const uint8_t *report, DWORD length, platform::IoCompletion *done) override
    {
        Frame request{};
        // Skips the slot byte and copies at most one frame; bytes not covered by the report stay
        // zero.
        std::memcpy(request.data(), report + 1, std::min<size_t>(request.size(), length - 1));
        const Reply reply = bus->reply_to(request, number);
        // A refused write is not started: no completion is ever called, and false is returned.
        if (reply.kind == Reply::Kind::Refused)
            return false;

        PendingRead answered{};
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (reply.kind == Reply::Kind::StuckWrite) {
                // The completion is kept, so the caller sees the write in progress until it calls
                // abort().
                stuck_writes.push_back(done);
                return true;
            }
            if (reply.kind == Reply::Kind::Answer) {
                if (reads.empty()) {
                    answers.push_back(reply.answer);
                } else {
                    answered = reads.front();
                    reads.pop_front();
                }
            }
        }
        // The write completes with its full length before any answer is delivered, so a waiting
        // read finishes after the write that caused it.
        done->complete(ERROR_SUCCESS, length);
        if (answered.done)
            deliver(answered, reply.answer);
        return true;
    }

    bool start_read(uint8_t *buffer, DWORD length, platform::IoCompletion *done) override
    {
        Frame answer;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // With nothing queued, the read waits in `reads` until a later write's answer arrives.
            if (answers.empty()) {
                reads.push_back({buffer, length, done});
                return true;
            }
            answer = answers.front();
            answers.pop_front();
        }
        deliver({buffer, length, done}, answer);
        return true;
    }

    bool abort(platform::IoCompletion *operation) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto read = std::find_if(reads.begin(), reads.end(),
                                       [operation](const PendingRead &r) { return r.done == operation; });
        const auto write = std::find(stuck_writes.begin(), stuck_writes.end(), operation);
        // The operation is removed without its completion being called; false means it is neither
        // a pending read nor a stuck write.
        if (read != reads.end())
            reads.erase(read);
        else if (write != stuck_writes.end())
            stuck_writes.erase(write);
        else
            return false;
        return true;
    }

    bool identity(platform::HidIdentity *out) override
    {
        out->vendor_id = 0x04D8;
        out->product_id = 0x003C;
        out->version_number = 0x0100;
        out->manufacturer = u"Velandrix";
        out->product = u"Kest I";
        return true;
    }

private:
    struct PendingRead {
        uint8_t *buffer;
        DWORD length;
        platform::IoCompletion *done;
    };

    // A Windows-style input report: the slot byte, then the frame.
    static void deliver(const PendingRead &read, const Frame &answer)
    {
        // A buffer shorter than 1 plus the frame size receives a truncated answer; the reported
        // byte count includes the slot byte.
        const DWORD bytes = std::min<DWORD>(read.length, 1 + answer.size());
        read.buffer[0] = 0;
        std::memcpy(read.buffer + 1, answer.data(), bytes - 1);
        read.done->complete(ERROR_SUCCESS, bytes);
    }

    const std::shared_ptr<ScriptedKest::Bus> bus;
    const int number;
    std::mutex mutex;
    std::deque<Frame> answers;
    std::deque<PendingRead> reads;
    std::vector<platform::IoCompletion *> stuck_writes;
};

} // namespace

ScriptedKest::ScriptedKest(Script script) : bus(std::make_shared<Bus>(std::move(script))) {}

ScriptedKest::~ScriptedKest() = default;

std::vector<std::u16string> ScriptedKest::present_interfaces()
{
    std::lock_guard<std::mutex> lock(bus->mutex);
    // An absent device lists no interfaces, so a search finds nothing.
    if (!bus->present)
        return {};
    return {DEVICE_PATH};
}

std::unique_ptr<platform::HidConnection> ScriptedKest::open(const std::u16string &path)
{
    std::lock_guard<std::mutex> lock(bus->mutex);
    // Presence and path are checked before any refusal, so an absent device always fails with
    // ERROR_FILE_NOT_FOUND.
    if (!bus->present || path != DEVICE_PATH) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (bus->open_refusal != ERROR_SUCCESS) {
        SetLastError(bus->open_refusal);
        return nullptr;
    }
    // Pre-incremented, so the first connection is numbered 1 and opens() counts only successful
    // opens.
    return std::make_unique<Connection>(bus, ++bus->open_count);
}

bool ScriptedKest::presents_real_hardware() const
{
    std::lock_guard<std::mutex> lock(bus->mutex);
    return bus->real_hardware;
}

void ScriptedKest::set_present(bool present)
{
    std::lock_guard<std::mutex> lock(bus->mutex);
    bus->present = present;
}

void ScriptedKest::set_real_hardware(bool real)
{
    std::lock_guard<std::mutex> lock(bus->mutex);
    bus->real_hardware = real;
}

void ScriptedKest::refuse_opens(DWORD error)
{
    std::lock_guard<std::mutex> lock(bus->mutex);
    bus->open_refusal = error;
}

std::vector<Frame> ScriptedKest::requests() const
{
    std::lock_guard<std::mutex> lock(bus->mutex);
    return bus->received;
}

int ScriptedKest::count_of(uint8_t command) const
{
    std::lock_guard<std::mutex> lock(bus->mutex);
    // Matches on the frame's first byte, the command; refused requests are counted too.
    return static_cast<int>(std::count_if(bus->received.begin(), bus->received.end(),
                                          [command](const Frame &frame) { return frame[0] == command; }));
}

int ScriptedKest::opens() const
{
    std::lock_guard<std::mutex> lock(bus->mutex);
    return bus->open_count;
}

} // namespace testing_kest
