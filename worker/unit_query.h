#pragma once

#include "worker/device_identity.h"
#include "worker/device_thread.h"
#include "worker/unit_probe.h"
#include "worker/unit_search.h"

#include <QString>

#include <optional>

// info's thread: looks for the chosen Kest I as the worker does and asks it
// who it is, with the query and nothing else, then ends.
class UnitQuery : public DeviceThread
{
    Q_OBJECT

public:
    explicit UnitQuery(QObject *parent = nullptr);
    ~UnitQuery() override;

    // Before the thread starts; see UnitSearch.
    void choose(const DeviceChoice &choice) { search.choose(choice); }

    // Once the thread has finished: the first valid answer, unless it was
    // stopped before one came.
    const std::optional<DeviceIdentity> &identity() const { return found; }
    // From any thread; see UnitSearch.
    int other_units_seen() const { return search.other_units_seen(); }
    std::optional<UsbCause> usb_cause() const { return search.usb_cause(); }
    RefusalNotice::AtWaitEnd wait_ends() { return search.wait_ends(); }

signals:
    // A line the window's log pane would show meanwhile.
    void signal_log(QString);
    // What USB shows while no Kest I interface can be used, when it is news.
    void signal_usb_cause(UsbCause);
    // The chosen device cannot be told apart; the thread has ended.
    void signal_choice_refused(ChoiceRefusal);

protected:
    void run() override;

private:
    UnitProbe probe{*this};
    UnitSearch search{probe};
    std::optional<DeviceIdentity> found;
};
