#pragma once

#include "worker/device_identity.h"
#include "worker/device_search.h"

#include <QString>

#include <optional>

// info's thread: looks for the Kest I as the worker does and asks it who it
// is, with the query and nothing else, then ends.
class DeviceQuery : public DeviceSearch
{
    Q_OBJECT

public:
    ~DeviceQuery() override;

    // Once the thread has finished: the first valid answer, unless it was
    // stopped before one came.
    const std::optional<DeviceIdentity> &identity() const { return found; }

signals:
    // A line the window's log pane would show meanwhile.
    void signal_log(QString);
    // The chosen device cannot be told apart; the thread has ended.
    void signal_choice_refused(QString);

protected:
    void run() override;
    void device_inaccessible(const QString &line) override;
    void choice_refused(const QString &line) override;

private:
    std::optional<DeviceIdentity> found;
};
