#pragma once

// The simulated device on the bus: the model, the open connections with their
// pending operations and input queues, and the one thread that completes
// operations at their modelled times. One mutex guards all of it; completions
// are called without it.

#include "platform/hid_backend.h"
#include "sim/kest_device.h"
#include "sim/transfer_timing.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace sim {

class KestBus {
public:
    // What one open handle holds.
    struct Link {
        unsigned boot = 0;   // the device's boot it was opened in
        struct Answer {
            Frame frame;
            Micros ready;
        };
        std::deque<Answer> answers;
        struct Read {
            uint8_t *buffer;
            platform::IoCompletion *done;
            Micros started;
        };
        std::deque<Read> reads;
        std::vector<platform::IoCompletion *> stuck_writes;   // never taken by the device
        int completing = 0;                                  // completions handed out, not yet returned
    };
    // interface_path: where the device sits on the bus.
    KestBus(const Config &config, std::string state_file, std::u16string interface_path);
    ~KestBus();

    std::vector<std::u16string> present_interfaces();
    std::vector<platform::ListedInterface> listed_interfaces();
    Link *open(const std::u16string &path);
    void close(Link *link);

    bool start_write(Link *link, const uint8_t *report, DWORD length, platform::IoCompletion *done);
    bool start_read(Link *link, uint8_t *buffer, DWORD length, platform::IoCompletion *done);
    // Takes the operation out of the traffic; false when it is no longer in it.
    bool abort(Link *link, platform::IoCompletion *operation);
    bool identity(Link *link, platform::HidIdentity *out);

    std::vector<Report> received_reports();
    void clear_received_reports();
    Flash flash();
    bool validity_mark();
    bool in_bootloader();
    bool present();
    void unplug();
    void plug_in();

private:
    struct Completion {
        Link *link;
        platform::IoCompletion *done;
        DWORD error;
        DWORD bytes;
        uint8_t *buffer;   // a read's buffer, filled from `answer`
        Frame answer;
    };
    using Completions = std::vector<Completion>;

    struct Outgoing {
        Link *link;
        Report report;
        platform::IoCompletion *done;
        Micros sent;
    };

    // The next thing due, and when.
    struct Due {
        enum class Kind { DeviceTakes, DeviceEvent, ReadCompletes } kind;
        Micros at;
        Link *link;
    };

    std::optional<Due> next_due() const;
    // Carries out everything due up to `now`, in time order.
    void run_until(Micros now, Completions &out);
    void device_takes(Micros at, Completions &out);
    void fail_stale(Completions &out);
    void fail_all(Link *link, DWORD error, Completions &out);
    bool stale(const Link *link) const;
    void persist_if_changed();
    // Whether the device is on the bus; notes when it is first seen there in this boot.
    bool seen_present(Micros now);
    void hand_out(Link *link, platform::IoCompletion *done, DWORD error, DWORD bytes, Completions &out,
                  uint8_t *buffer = nullptr, const Frame &answer = {});
    // Calls the completions, without the lock.
    void deliver(Completions &completions);
    void schedule();
    void wake_scheduler();
    // Starts an operation, or rejects it at once (SetLastError tells why).
    template <class Enqueue>
    bool start(Link *link, DWORD bad_length, Enqueue enqueue);
    // Brings the model up to now, then reads it.
    template <class Result, class Read>
    Result inspect(Read read);

    std::string state_file;   // empty: the flash is not kept
    const std::u16string interface_path;
    const TransferTiming timing;
    const bool access_denied;   // as a hidraw node without the udev rule
    // Refused for this long from the first moment it is seen in each boot.
    const Micros access_after;
    const bool listed_while_gone;
    std::mutex mutex;
    std::condition_variable changed;   // new work for the scheduler, or a completion returned
    KestDevice device;
    unsigned saved_changes = 0;
    bool save_failed = false;
    std::list<Link> links;
    std::deque<Outgoing> to_device;
    Micros device_free = 0;
    std::optional<unsigned> seen_boot;   // the boot it was last seen in
    Micros first_seen = 0;               // in that boot
    unsigned news = 0;   // counts calls that may have made something due earlier
    bool stopping = false;
    std::thread scheduler;
};

} // namespace sim
