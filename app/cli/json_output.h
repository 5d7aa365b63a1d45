#pragma once

#include "app/cli/command_output.h"

class QJsonObject;

// One JSON object per line on standard output, for scripts: {"log": ...},
// {"progress": N, "of": 32768}, {"device": ...}, and last {"result": ...}.
// A unit among several adds "unit" and "serial" to each of its objects.
class JsonOutput : public CommandOutput
{
public:
    explicit JsonOutput(std::FILE *out);

    std::unique_ptr<CommandOutput> for_unit(const UnitLabel &label) const override;
    void log(const QString &line) override;
    void log_or(const QString &line, const QString &instead) override;
    void progress(int value) override;
    void device(const DeviceIdentity &identity) override;
    void listed(const SeenUnit &unit) override;
    void listed_on_usb(const UsbCause &cause) override;
    void result(CommandResult result) override;
    void no_device(const std::optional<UsbCause> &cause) override;
    void summary(const QVector<CommandResult> &results, CommandResult worst) override;
    // A script reading the objects gets a result to read.
    int usage_error(const QString &error) override;

private:
    JsonOutput(std::FILE *out, const UnitLabel &label);

    void write_json(const QJsonObject &object);
};
