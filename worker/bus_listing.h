#pragma once

#include "worker/bus_look.h"
#include "worker/device_thread.h"
#include "worker/unit_probe.h"
#include "worker/usb_cause.h"

#include <vector>

// The thread that lists the units, for a listing or to update them side by
// side: asks every Kest I on the bus who it is, with the query alone, until
// at least one is found; then ends. A Kest I that another program holds is
// found unasked.
class BusListing : public DeviceThread
{
    Q_OBJECT

public:
    using DeviceThread::DeviceThread;
    ~BusListing() override;

    // Once the thread has finished: the units that answered, refused their
    // open or are held by another program, in enumeration order; empty when
    // it was stopped first.
    const std::vector<SeenUnit> &entries() const { return found; }
    // Once the thread has finished: the Kest I on USB that HID does not
    // reach, in the system's order, each with its cause.
    const std::vector<UsbCause> &on_usb_only() const { return found_on_usb; }

protected:
    void run() override;

private:
    // False when the thread is to stop.
    bool list_once();

    UnitProbe probe{*this};
    std::vector<SeenUnit> found;
    std::vector<UsbCause> found_on_usb;
};
