#pragma once

#include "app/cli/command_result.h"
#include "app/cli/progress_bar.h"

#include <QString>

#include <cstdio>
#include <memory>

class QJsonObject;
struct DeviceIdentity;

// What the command shows: the log pane's lines on its standard output as they
// come, the progress bar on a terminal's standard error; or, in JSON mode, one
// object per line on its standard output. Its own notes go to standard error.
class CommandOutput
{
public:
    // out: the command's standard output. bar_terminal: where the progress
    // bar is drawn, or null for none.
    CommandOutput(std::FILE *out, bool json, std::FILE *bar_terminal);

    void log(const QString &line);
    // A value outside the bar's range 0..32 768 leaves it as it was, as in the window.
    void progress(int value);
    // What info shows after the detection line.
    void device(const DeviceIdentity &identity);
    // The last line in JSON mode; nothing in text mode, where the exit code says it.
    void result(CommandResult result);
    void note(const QString &text);

private:
    void write_line(std::FILE *stream, const QString &line);
    void write_json(const QJsonObject &object);

    std::FILE *out;
    bool json;
    std::unique_ptr<ProgressBar> bar;
};
