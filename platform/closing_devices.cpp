/*
 * Holds closed devices that still have transfers pending in one process-wide list, and drops them
 * on a single background thread once they report idle. keep_until_idle adds a device and starts
 * that thread on first use. closed_device_went_idle, called from a completion, only bumps a
 * counter and wakes the thread, so no device is released inside the completion itself. The thread
 * rescans the whole list on each wake. At exit the destructor stops and joins the thread before
 * clearing what is left.
 */
#include "platform/closing_devices.h"

#include "platform/hid_device.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

class ClosingDevices {
public:
    ~ClosingDevices()
    {
        {
            // stopping is set under the lock, so the releaser's wait predicate cannot miss it
            // between its check and its sleep.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (releaser.joinable())
            releaser.join();
        // What is still pending at exit ends as the connections go.
        devices.clear();
    }

    void keep(std::shared_ptr<HidDevice> device)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            devices.push_back(std::move(device));
            // news counts keeps and idle reports; the releaser compares it with the value it saw
            // before scanning, so a report that arrives during a scan is not lost.
            ++news;
            // The thread starts lazily with the first kept device, and every later call reuses it.
            if (!releaser.joinable())
                releaser = std::thread([this] { release_idle_ones(); });
        }
        changed.notify_all();
    }

    void went_idle()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++news;
        }
        changed.notify_all();
    }

private:
    void release_idle_ones()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            const unsigned seen = news;
            std::vector<std::shared_ptr<HidDevice>> idle;
            for (auto it = devices.begin(); it != devices.end();) {
                if ((*it)->idle()) {
                    idle.push_back(std::move(*it));
                    it = devices.erase(it);
                } else {
                    ++it;
                }
            }
            if (!idle.empty()) {
                // Devices are destroyed outside the lock, so keep and went_idle can proceed while
                // the dropped devices' connections end.
                lock.unlock();
                idle.clear();
                lock.lock();
            }
            // Sleeps until stopping is set or any keep or idle report has come since the snapshot;
            // a report that came while scanning makes this return at once, so the next pass
            // catches it.
            changed.wait(lock, [&] { return stopping || news != seen; });
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<HidDevice>> devices;
    unsigned news = 0;
    bool stopping = false;
    std::thread releaser;
};

ClosingDevices &closing_devices()
{
    static ClosingDevices devices;
    return devices;
}

} // namespace

void keep_until_idle(std::shared_ptr<HidDevice> device)
{
    closing_devices().keep(std::move(device));
}

void closed_device_went_idle()
{
    closing_devices().went_idle();
}

} // namespace platform
