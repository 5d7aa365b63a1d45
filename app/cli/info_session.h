#pragma once

#include "app/cli/command_session.h"
#include "worker/unit_query.h"

// `info`: the detection line and the device's identification, from its query
// answer alone; the device is asked nothing else and stays as it is.
class InfoSession : public CommandSession
{
    Q_OBJECT

public:
    InfoSession(CommandOutput &output, int wait_ms, const DeviceChoice &choice);

    void start() override;

protected:
    DeviceThread &device_thread() override { return query; }
    void wait_ran_out() override;
    QString no_device_note() const override;
    std::optional<UsbCause> no_device_cause() const override { return query.usb_cause(); }

private:
    // Queued from the query's thread, as the worker's lines are: the query
    // logs nothing but a Kest I that may not be opened or that another
    // program holds.
    void on_log(const QString &line);
    void on_query_finished();
    // "d'un Velandrix Kest I", or the one chosen by its serial or path.
    QString awaited() const;

    const DeviceChoice choice;
    UnitQuery query;
    bool inaccessible_told = false;
    std::optional<UsbCause> last_told;   // the cause of the last line logged, if it was one
};
