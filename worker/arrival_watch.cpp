/*
 * Repeats one look at the bus per search pause until the probe is told to stop, and turns each
 * look into signals. Paths to pass over may come from any thread: they queue under a mutex and
 * reach UnitArrivals at the start of the next look, and the look also checks the queue for paths
 * added while it runs. UnitArrivals sorts the looked-at units into new, refused and held, and
 * UsbCauses reports each USB-only Kest I.
 */
#include "worker/arrival_watch.h"

#include "worker/unit_claims.h"
#include "worker/usb_look.h"

#include <algorithm>

ArrivalWatch::ArrivalWatch(QObject *parent) : DeviceThread(parent), claims(UnitClaims::of_program())
{
    qRegisterMetaType<UsbCause>("UsbCause");
}

ArrivalWatch::~ArrivalWatch()
{
    stop();
}

void ArrivalWatch::pass_over(const std::vector<QString> &paths)
{
    std::lock_guard<std::mutex> lock(passed_over_mutex);
    to_pass_over.insert(to_pass_over.end(), paths.begin(), paths.end());
}

void ArrivalWatch::run()
{
    // The first look runs at once; pause returns false when the thread is to stop, which ends the
    // loop.
    do
        look_once();
    while (probe.pause(SEARCH_PAUSE_MS));
}

void ArrivalWatch::look_once()
{
    {
        std::lock_guard<std::mutex> lock(passed_over_mutex);
        arrivals.pass_over(to_pass_over);
        to_pass_over.clear();
    }
    const BusLook look = look_at_bus(probe, claims.get(), [this](const QString &path) {
        {
            // A unit that ends during the look is passed over at once.
            std::lock_guard<std::mutex> lock(passed_over_mutex);
            if (std::find(to_pass_over.begin(), to_pass_over.end(), path) != to_pass_over.end())
                return Probe::Pass;
        }
        return arrivals.probe_for(path);
    });
    // A stopped look is incomplete, so it is not handed to arrivals, where it could count units as
    // gone.
    if (look.stopped)
        return;
    const UnitArrivals::News news = arrivals.take(look);
    for (const QString &path : news.refused)
        emit refused(path);
    for (const QString &path : news.held)
        emit held(path);
    for (const UnitArrivals::Arrival &arrival : news.arrived)
        emit arrived(arrival.path, arrival.identity.serial_text(), arrival.identity.has_serial());
    for (const UsbCause &cause : usb_causes.take(look_at_usb()))
        emit usb_only(cause);
}
