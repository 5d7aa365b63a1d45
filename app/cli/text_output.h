#pragma once

#include "app/cli/command_output.h"

// The log pane's lines on standard output as they come, the progress bar on
// a terminal's standard error. A unit among several starts each line with
// its label and has a bar of its own; its result is a line, where the exit
// code alone tells the command's one unit's.
class TextOutput : public CommandOutput
{
public:
    // bar_terminal: where the progress bar is drawn, or null for none.
    TextOutput(std::FILE *out, std::FILE *bar_terminal);

    std::unique_ptr<CommandOutput> for_unit(const UnitLabel &label) const override;
    void log(const QString &line) override;
    void log_or(const QString &line, const QString &instead) override;
    void progress(int value) override;
    void device(const DeviceIdentity &identity) override;
    void listed(const SeenUnit &unit) override;
    void listed_on_usb(const UsbCause &cause) override;
    void result(CommandResult result) override;
    void summary(const QVector<CommandResult> &results, CommandResult worst) override;

private:
    TextOutput(std::FILE *out, std::shared_ptr<ProgressRows> bars, const UnitLabel &label);

    // The line as this output shows it: behind the unit's label, if any.
    QString labelled(const QString &line) const;

    const int row;   // of the bars, when there are bars
};
