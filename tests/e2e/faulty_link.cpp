#include "faulty_link.h"

#include "link/bl_frame.h"

#include <algorithm>
#include <mutex>

namespace e2e {

struct FaultyLink::Shared {
    explicit Shared(LinkFault fault) : fault(fault) {}

    // Records the report; true when it is the one the fault is for.
    bool record(const uint8_t *report, DWORD length)
    {
        Report copy{};
        std::copy(report, report + std::min<DWORD>(length, copy.size()), copy.begin());
        std::lock_guard<std::mutex> lock(mutex);
        written.push_back(copy);
        if (fault.kind == LinkFault::Kind::None || copy[1] != fault.command)
            return false;
        const bool block_command = fault.command == BL_CMD_PROGRAM || fault.command == BL_CMD_GET_DATA;
        const uint32_t address = copy[2] | copy[3] << 8 | copy[4] << 16 | static_cast<uint32_t>(copy[5]) << 24;
        if (block_command && address != fault.address)
            return false;
        return ++matches == fault.occurrence;
    }

    const LinkFault fault;
    mutable std::mutex mutex;
    std::vector<Report> written;
    int matches = 0;
};

namespace {

bool has_answer(uint8_t command)
{
    return command == BL_CMD_QUERY_INFO || command == BL_CMD_GET_DATA;
}

class FaultyConnection : public InterposedConnection {
public:
    FaultyConnection(std::unique_ptr<platform::HidConnection> device, std::shared_ptr<FaultyLink::Shared> shared)
        : InterposedConnection(std::move(device)), shared(std::move(shared))
    {
    }

    ~FaultyConnection() override { release_held(); }

    bool start_write(const uint8_t *report, DWORD length, platform::IoCompletion *done) override
    {
        const bool hit = shared->record(report, length);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (unplugged)
                return false;
            if (hit && shared->fault.kind == LinkFault::Kind::Unplug) {
                unplugged = true;
                return false;
            }
            if (hit && !has_answer(report[1])) {
                held = done;   // the device never takes it
                return true;
            }
            mute_next_read = hit;
        }
        if (hit) {
            done->complete(ERROR_SUCCESS, length);
            return true;
        }
        return device->start_write(report, length, done);
    }

    bool start_read(uint8_t *buffer, DWORD length, platform::IoCompletion *done) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (unplugged)
                return false;
            if (mute_next_read) {
                mute_next_read = false;
                held = done;   // the answer never comes
                return true;
            }
        }
        return device->start_read(buffer, length, done);
    }

    bool abort(platform::IoCompletion *operation) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (held == operation) {
                held = nullptr;
                return true;
            }
        }
        return device->abort(operation);
    }

    bool identity(platform::HidIdentity *out) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (unplugged)
                return false;
        }
        return device->identity(out);
    }

private:
    void release_held()
    {
        platform::IoCompletion *pending = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::swap(pending, held);
        }
        if (pending)
            pending->complete(ERROR_OPERATION_ABORTED, 0);
    }

    std::shared_ptr<FaultyLink::Shared> shared;
    std::mutex mutex;
    bool unplugged = false;
    bool mute_next_read = false;
    platform::IoCompletion *held = nullptr;
};

} // namespace

FaultyLink::FaultyLink(std::shared_ptr<platform::HidBackend> device, LinkFault fault)
    : InterposedLink(std::move(device)), shared(std::make_shared<Shared>(fault))
{
}

std::unique_ptr<platform::HidConnection> FaultyLink::interpose(std::unique_ptr<platform::HidConnection> connection)
{
    return std::make_unique<FaultyConnection>(std::move(connection), shared);
}

std::vector<Report> FaultyLink::written_reports() const
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->written;
}

} // namespace e2e
