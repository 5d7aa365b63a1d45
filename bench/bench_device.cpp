/*
 * Builds a simulated device from a configuration string that always starts with the bootloader
 * scenario, installs it as the platform's HID backend, optionally behind a TimedLink, and opens it
 * with the same HID open call the worker uses. run_update then runs one whole update on the
 * calling thread and times it, and fail ends the process on any error.
 */
#include "bench_device.h"

#include "link/hid_link.h"
#include "platform/bus.h"
#include "worker/qcommusb.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

void fail(const std::string &message)
{
    std::fprintf(stderr, "benchmark: %s\n", message.c_str());
    std::exit(1);
}

BenchDevice::BenchDevice(const std::string &options, bool timed)
{
    std::string error;
    // An empty `options` gives plain "bootloader", with no trailing comma; "usb=fs" gives
    // "bootloader,usb=fs".
    const auto parsed = sim::parse_config("bootloader" + (options.empty() ? "" : "," + options), &error);
    if (!parsed)
        fail(error);
    device_config = *parsed;
    device_model = std::make_shared<sim::SimulatedKest>(device_config);
    if (timed) {
        timed_link = std::make_shared<TimedLink>(device_model);
        // The backend must be installed before OpenHIDDevice, so that the open, and every transfer
        // after it, goes through the timed link.
        platform::install_backend(timed_link);
    } else {
        platform::install_backend(device_model);
    }
    handle = OpenHIDDevice(0x04D8, 0x003C);
    if (!handle)
        fail("the simulated device does not open");
}

BenchDevice::~BenchDevice()
{
    CloseHandle(handle);
}

std::chrono::nanoseconds BenchDevice::run_update()
{
    // Not started: the sequence runs on this thread, as run() would run it.
    QCommUsb worker;
    // Both records are emptied before the clock starts, so that received_reports and the timing
    // afterwards describe this update alone.
    device_model->clear_received_reports();
    if (timed_link)
        timed_link->clear();
    const auto start = std::chrono::steady_clock::now();
    const int result = worker.velandrix_update(handle);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (result != 0)
        fail("the update failed");
    return elapsed;
}

} // namespace bench
