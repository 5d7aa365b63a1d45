#pragma once

#include "worker/device_thread.h"
#include "worker/unit_arrivals.h"
#include "worker/unit_probe.h"
#include "worker/usb_causes.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class UnitClaims;

// The station's thread: looks at the bus once a second for Kest I that no
// worker holds and asks each its identity with the query alone; UnitArrivals
// tells which are new.
class ArrivalWatch : public DeviceThread
{
    Q_OBJECT

public:
    explicit ArrivalWatch(QObject *parent = nullptr);
    ~ArrivalWatch() override;

    // Before the thread starts: the claims of the workers beside it, the
    // program's unless told otherwise.
    void share_claims(std::shared_ptr<UnitClaims> unit_claims) { claims = std::move(unit_claims); }
    // From any thread: see UnitArrivals::pass_over.
    void pass_over(const std::vector<QString> &paths);

signals:
    // serial: as its query answer carries it; shows_serial: false for all 0x00 or all 0xFF.
    void arrived(QString path, QString serial, bool shows_serial);
    void refused(QString path);
    // Once while it stays so: another program holds the Kest I at `path`.
    void held(QString path);
    // Once while it stands: a Kest I on USB that HID does not reach, and why.
    void usb_only(UsbCause cause);

protected:
    void run() override;

private:
    void look_once();

    UnitProbe probe{*this};
    std::shared_ptr<UnitClaims> claims;
    UnitArrivals arrivals;
    UsbCauses usb_causes;
    std::mutex passed_over_mutex;
    std::vector<QString> to_pass_over;   // handed to arrivals on the next look
};
