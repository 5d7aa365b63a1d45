/*
 * Simulates the bus between open handles (links) and one device. Writes queue in to_device, reads
 * and answers queue per link, and next_due picks the earliest of device intake, device event or
 * read completion. Every public call first runs the simulation up to the present under the mutex,
 * then delivers the completions it produced after unlocking. The scheduler thread does the same
 * between calls, waking when something falls due or a call bumps news. A change of device boot
 * makes older links stale, and their pending work fails. Changed flash state is saved to the state
 * file after each run.
 */
#include "sim/kest_bus.h"

#include "link/bl_frame.h"
#include "platform/clock_wait.h"
#include "sim/state_file.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// Reported by identity() for every simulated device.
constexpr USHORT kVendorId = 0x04D8;
constexpr USHORT kProductId = 0x003C;
constexpr USHORT kVersionNumber = 0x0100;
// The host's input buffer per handle, as the Windows HID driver keeps it.
constexpr size_t kInputQueueLength = 32;

// The connection whose completion the calling thread is running, if any.
thread_local const KestBus::Link *completing_link = nullptr;

// Compares ignoring case for ASCII letters only; any other character must match exactly.
bool same_path(const std::u16string &a, const std::u16string &b)
{
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

} // namespace

// access_after_ms is turned into microseconds here; opens are refused until that long after the
// device is first seen in a boot.
KestBus::KestBus(const Config &config, std::string state_file, std::u16string interface_path)
    : state_file(std::move(state_file)), interface_path(std::move(interface_path)), timing(TransferTiming::for_config(config)),
      access_denied(config.no_access), access_after(static_cast<Micros>(config.access_after_ms) * 1000),
      listed_while_gone(config.gone), device(config)
{
    // Plugged in as the program starts, unless later or not at all.
    if (config.gone && config.plugged_ms == 0)
        device.unplug();
    else
        device.arrive_at(platform::now_us() + static_cast<Micros>(config.plugged_ms) * 1000);
    // An empty state file name means the flash is not kept between runs.
    if (!this->state_file.empty()) {
        std::string problem;
        if (const auto state = load_state(this->state_file, &problem)) {
            // A loaded state overrides the scenario's flash, validity mark and bootloader mode.
            device.restore(state->flash, state->validity_mark, state->bootloader);
        } else if (!problem.empty()) {
            // The file may be anyone's (a typo in the variable): it is never replaced.
            std::fprintf(stderr,
                         "VELANDRIX_SIM_STATE: %s; starting from the scenario, without keeping the flash "
                         "(the file is left as it is)\n",
                         problem.c_str());
            // Clearing the name turns off saving for the rest of the run, so the unreadable file
            // is never overwritten.
            this->state_file.clear();
        }
    }
    // This baseline makes persist_if_changed save only after a later change, not the state just
    // loaded.
    saved_changes = device.persistent_changes();
    // Started last, because it reads every member initialised above.
    scheduler = std::thread([this] { schedule(); });
}

KestBus::~KestBus()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the lock so the scheduler cannot miss it between its check and its wait.
        stopping = true;
    }
    changed.notify_all();
    scheduler.join();
}

bool KestBus::stale(const Link *link) const
{
    // A link opened in an earlier boot of the device is stale.
    return link->boot != device.boot();
}

std::optional<KestBus::Due> KestBus::next_due() const
{
    std::optional<Due> due;
    // Replaces the candidate only if strictly earlier, so ties go to device intake, then device
    // events, then reads in link order.
    auto consider = [&due](Due::Kind kind, Micros at, Link *link) {
        if (!due || at < due->at)
            due = Due{kind, at, link};
    };
    if (!to_device.empty())
        consider(Due::Kind::DeviceTakes, timing.taken_at(to_device.front().sent, device_free), nullptr);
    if (const auto event = device.next_event())
        consider(Due::Kind::DeviceEvent, *event, nullptr);
    for (const Link &link : links) {
        // A read completes only when the link has both a waiting read and a queued answer, matched
        // oldest to oldest.
        if (!link.reads.empty() && !link.answers.empty())
            consider(Due::Kind::ReadCompletes,
                     timing.answer_read_at(link.answers.front().ready, link.reads.front().started),
                     const_cast<Link *>(&link));
    }
    return due;
}

void KestBus::run_until(Micros now, Completions &out)
{
    // Handles one due item and then asks again, because each step can add, remove or move later
    // items.
    while (const auto due = next_due()) {
        if (due->at > now)
            break;
        switch (due->kind) {
        case Due::Kind::DeviceTakes:
            device_takes(due->at, out);
            break;
        case Due::Kind::DeviceEvent:
            device.advance(due->at);
            break;
        case Due::Kind::ReadCompletes: {
            Link *link = due->link;
            const Link::Read read = link->reads.front();
            link->reads.pop_front();
            const Frame answer = link->answers.front().frame;
            link->answers.pop_front();
            hand_out(link, read.done, ERROR_SUCCESS, BL_REPORT_SIZE, out, read.buffer, answer);
            break;
        }
        }
        // Checked after every step, since a device event may have been a restart.
        fail_stale(out);
    }
    persist_if_changed();
}

void KestBus::device_takes(Micros at, Completions &out)
{
    const Outgoing outgoing = to_device.front();
    to_device.pop_front();
    const Reception reception = device.receive(outgoing.report, at);
    // A command the device carries out keeps it busy for a time chosen by byte 1 of the report;
    // until then the next write waits.
    device_free = at + (reception.carried_out ? timing.busy_after(outgoing.report[1]) : 0);
    switch (reception.write) {
    case Reception::Write::Completes:
        hand_out(outgoing.link, outgoing.done, ERROR_SUCCESS, BL_REPORT_SIZE, out);
        break;
    case Reception::Write::Fails:
        hand_out(outgoing.link, outgoing.done, ERROR_DEVICE_NOT_CONNECTED, 0, out);
        break;
    // Held until fail_all or abort takes it out.
    case Reception::Write::StaysPending:
        outgoing.link->stuck_writes.push_back(outgoing.done);
        break;
    }
    if (!reception.answer)
        return;
    // Every handle gets its own copy of an input report.
    for (Link &link : links) {
        // Stale links get no answers.
        if (stale(&link))
            continue;
        // A full queue drops its oldest answer: a handle that does not read keeps only the latest
        // 32.
        if (link.answers.size() == kInputQueueLength)
            link.answers.pop_front();
        link.answers.push_back({*reception.answer, at});
    }
}

// After a restart, nothing started on an older handle can finish.
void KestBus::fail_stale(Completions &out)
{
    for (Link &link : links) {
        if (stale(&link))
            fail_all(&link, ERROR_DEVICE_NOT_CONNECTED, out);
    }
}

void KestBus::fail_all(Link *link, DWORD error, Completions &out)
{
    for (auto it = to_device.begin(); it != to_device.end();) {
        if (it->link == link) {
            hand_out(link, it->done, error, 0, out);
            it = to_device.erase(it);
        } else {
            ++it;
        }
    }
    for (const Link::Read &read : link->reads)
        hand_out(link, read.done, error, 0, out);
    link->reads.clear();
    for (platform::IoCompletion *done : link->stuck_writes)
        hand_out(link, done, error, 0, out);
    link->stuck_writes.clear();
    // A live link keeps its queued answers; only a stale one loses them.
    if (stale(link))
        link->answers.clear();
}

void KestBus::hand_out(Link *link, platform::IoCompletion *done, DWORD error, DWORD bytes,
                       Completions &out, uint8_t *buffer, const Frame &answer)
{
    // Counted until deliver has run the completion, so close can wait for it.
    ++link->completing;
    out.push_back({link, done, error, bytes, buffer, answer});
}

void KestBus::deliver(Completions &completions)
{
    for (const Completion &completion : completions) {
        if (completion.buffer) {
            // Byte 0 gets report ID 0 and the frame follows. This write into the caller's buffer
            // happens outside the mutex.
            completion.buffer[0] = 0;
            std::copy(completion.answer.begin(), completion.answer.end(), completion.buffer + 1);
        }
        // Kept in a local and restored afterwards so that a completion which itself triggers a
        // delivery does not lose the outer link. close reads it to tell whether it is called from
        // its own link's completion.
        const Link *outer = completing_link;
        completing_link = completion.link;
        completion.done->complete(completion.error, completion.bytes);
        completing_link = outer;
        {
            // Decremented under the lock and then notified, so a close waiting on this link sees
            // the count fall.
            std::lock_guard<std::mutex> lock(mutex);
            --completion.link->completing;
        }
        changed.notify_all();
    }
    completions.clear();
}

void KestBus::persist_if_changed()
{
    if (state_file.empty() || device.persistent_changes() == saved_changes)
        return;
    saved_changes = device.persistent_changes();
    std::string problem;
    const bool saved = save_state(state_file, {device.flash(), device.validity_mark(), device.in_bootloader()}, &problem);
    // One line per run of failures, not one per command.
    if (!saved && !save_failed)
        std::fprintf(stderr, "VELANDRIX_SIM_STATE: %s\n", problem.c_str());
    // A successful save clears save_failed, so the next run of failures prints its own line.
    save_failed = !saved;
}

void KestBus::schedule()
{
    std::unique_lock<std::mutex> lock(mutex);
    Completions completions;
    while (!stopping) {
        const Micros now = platform::now_us();
        run_until(now, completions);
        if (!completions.empty()) {
            // Delivered without the lock because completions may call back into the bus.
            lock.unlock();
            deliver(completions);
            lock.lock();
            continue;
        }
        // Wakes when due, or when a call may have made something due earlier.
        const unsigned seen = news;
        auto woken = [&] { return stopping || news != seen; };
        if (const auto due = next_due())
            platform::wait_on_clock(lock, changed, due->at, woken);
        else
            changed.wait(lock, woken);
    }
}

bool KestBus::seen_present(Micros now)
{
    if (!device.present(now))
        return false;
    // first_seen restarts at each new boot seen present, which resets the access_after window.
    if (!seen_boot || *seen_boot != device.boot()) {
        seen_boot = device.boot();
        first_seen = now;
    }
    return true;
}

std::vector<std::u16string> KestBus::present_interfaces()
{
    return inspect<std::vector<std::u16string>>([this](Micros now) {
        return seen_present(now) ? std::vector<std::u16string>{interface_path} : std::vector<std::u16string>{};
    });
}

std::vector<platform::ListedInterface> KestBus::listed_interfaces()
{
    return inspect<std::vector<platform::ListedInterface>>([this](Micros now) {
        const bool present = seen_present(now);
        // With listed_while_gone, an absent device is still listed but marked not present.
        if (!present && !listed_while_gone)
            return std::vector<platform::ListedInterface>{};
        return std::vector<platform::ListedInterface>{{interface_path, present}};
    });
}

KestBus::Link *KestBus::open(const std::u16string &path)
{
    Completions completions;
    Link *link = nullptr;
    bool listed = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const Micros now = platform::now_us();
        run_until(now, completions);
        listed = same_path(path, interface_path) && seen_present(now);
        // For example, with access_after 500 ms and the device first seen at 1 000 000 µs, an open
        // at 1 200 000 µs is refused.
        const bool refused = access_denied || now < first_seen + access_after;
        if (listed && !refused) {
            // links is a std::list, so the returned pointer stays valid while other links come and
            // go.
            links.emplace_back();
            link = &links.back();
            link->boot = device.boot();
        }
    }
    deliver(completions);
    if (!link)
        SetLastError(listed ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return link;
}

void KestBus::close(Link *link)
{
    Completions completions;
    {
        std::lock_guard<std::mutex> lock(mutex);
        run_until(platform::now_us(), completions);
        // Pending work on the closing link completes as aborted before the link goes.
        fail_all(link, ERROR_OPERATION_ABORTED, completions);
        wake_scheduler();
    }
    deliver(completions);
    // Completions the scheduler has handed out run to their end first; one
    // that closes its own handle is the only one allowed to be still running.
    std::unique_lock<std::mutex> lock(mutex);
    // A close made from inside a completion of its own link would otherwise wait for itself
    // forever.
    const int own = completing_link == link ? 1 : 0;
    changed.wait(lock, [&] { return link->completing <= own; });
    // Removed only once no completion still refers to it.
    links.remove_if([link](const Link &candidate) { return &candidate == link; });
}

bool KestBus::start_write(Link *link, const uint8_t *report, DWORD length, platform::IoCompletion *done)
{
    // A write must be exactly BL_REPORT_SIZE; a read needs at least that much room.
    const DWORD bad_length = length != BL_REPORT_SIZE ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    return start(link, bad_length, [&](Micros now) {
        // The report is copied, so the caller's buffer is free at once. A read instead keeps the
        // buffer and fills it at delivery.
        Outgoing outgoing{link, {}, done, now};
        std::copy(report, report + BL_REPORT_SIZE, outgoing.report.begin());
        to_device.push_back(outgoing);
    });
}

bool KestBus::start_read(Link *link, uint8_t *buffer, DWORD length, platform::IoCompletion *done)
{
    const DWORD bad_length = length < BL_REPORT_SIZE ? ERROR_INVALID_USER_BUFFER : ERROR_SUCCESS;
    return start(link, bad_length, [&](Micros now) { link->reads.push_back({buffer, done, now}); });
}

template <class Enqueue>
bool KestBus::start(Link *link, DWORD bad_length, Enqueue enqueue)
{
    Completions completions;
    DWORD rejected = bad_length;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const Micros now = platform::now_us();
        run_until(now, completions);
        // A length error takes precedence over the device being gone or the link stale.
        if (rejected == ERROR_SUCCESS && (stale(link) || !device.present(now)))
            rejected = ERROR_DEVICE_NOT_CONNECTED;
        if (rejected == ERROR_SUCCESS) {
            enqueue(now);
            // Run again so an item that is already due, such as a read with an answer waiting,
            // completes within this call.
            run_until(now, completions);
            wake_scheduler();
        }
    }
    deliver(completions);
    if (rejected != ERROR_SUCCESS)
        SetLastError(rejected);
    return rejected == ERROR_SUCCESS;
}

// Takes the operation out of the queues without handing out a completion. Returns false when it
// was already completed or handed out, or is not found.
bool KestBus::abort(Link *link, platform::IoCompletion *operation)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto outgoing = std::find_if(to_device.begin(), to_device.end(), [&](const Outgoing &o) {
        return o.link == link && o.done == operation;
    });
    if (outgoing != to_device.end()) {
        to_device.erase(outgoing);
        wake_scheduler();
        return true;
    }
    const auto read = std::find_if(link->reads.begin(), link->reads.end(),
                                   [operation](const Link::Read &r) { return r.done == operation; });
    if (read != link->reads.end()) {
        link->reads.erase(read);
        return true;
    }
    const auto stuck = std::find(link->stuck_writes.begin(), link->stuck_writes.end(), operation);
    if (stuck != link->stuck_writes.end()) {
        link->stuck_writes.erase(stuck);
        return true;
    }
    return false;
}

bool KestBus::identity(Link *link, platform::HidIdentity *out)
{
    Completions completions;
    bool answered = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const Micros now = platform::now_us();
        run_until(now, completions);
        // Stale links and an absent device give no identity.
        answered = !stale(link) && device.present(now);
    }
    deliver(completions);
    if (!answered)
        return false;
    out->vendor_id = kVendorId;
    out->product_id = kProductId;
    out->version_number = kVersionNumber;
    out->manufacturer = u"Velandrix";
    out->product = u"Kest I";
    return true;
}

void KestBus::wake_scheduler()
{
    // The counter, unlike a bare notify, lets the scheduler tell a call's wake-up apart from a
    // spurious one.
    ++news;
    changed.notify_all();
}

template <class Result, class Read>
Result KestBus::inspect(Read read)
{
    Completions completions;
    std::unique_lock<std::mutex> lock(mutex);
    const Micros now = platform::now_us();
    run_until(now, completions);
    Result result = read(now);
    lock.unlock();
    deliver(completions);
    return result;
}

std::vector<Report> KestBus::received_reports()
{
    return inspect<std::vector<Report>>([this](Micros) { return device.received_reports(); });
}

void KestBus::clear_received_reports()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Not caught up first; reports received by items not yet run are kept.
    device.clear_received_reports();
}

Flash KestBus::flash()
{
    return inspect<Flash>([this](Micros) { return device.flash(); });
}

bool KestBus::validity_mark()
{
    return inspect<bool>([this](Micros) { return device.validity_mark(); });
}

bool KestBus::in_bootloader()
{
    return inspect<bool>([this](Micros) { return device.in_bootloader(); });
}

bool KestBus::present()
{
    return inspect<bool>([this](Micros now) { return device.present(now); });
}

void KestBus::unplug()
{
    Completions completions;
    {
        std::lock_guard<std::mutex> lock(mutex);
        run_until(platform::now_us(), completions);
        device.unplug();
        // Fails the work of links that the unplug left stale.
        fail_stale(completions);
        wake_scheduler();
    }
    deliver(completions);
}

void KestBus::plug_in()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Only changes device state, so there are no completions to deliver.
    device.plug_in(platform::now_us());
    wake_scheduler();
}

} // namespace sim
