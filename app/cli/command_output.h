#pragma once

#include "app/cli/command_result.h"
#include "app/cli/progress_rows.h"
#include "app/cli/unit_label.h"
#include "worker/usb_cause.h"

#include <QString>
#include <QVector>

#include <cstdio>
#include <memory>
#include <optional>

struct DeviceIdentity;
struct SeenUnit;

// What the command shows, on its standard output: the log pane's lines as
// they come (TextOutput), or one JSON object per line (JsonOutput). Its own
// notes and its question go to standard error in both. When several units
// are updated at once, each has an output of its own that marks what it
// writes with the unit's label.
class CommandOutput
{
public:
    virtual ~CommandOutput();

    // The output of one unit among several, on the same streams.
    virtual std::unique_ptr<CommandOutput> for_unit(const UnitLabel &label) const = 0;

    virtual void log(const QString &line) = 0;
    // A line of the window's that a terminal has no use for: JSON keeps it,
    // for the scripts that read it; text shows `instead`, or nothing.
    virtual void log_or(const QString &line, const QString &instead) = 0;
    // The worker's scale, 0..32 768; a value below it is ignored, as in the
    // window, and one above it (a run that went through) ends the progress.
    virtual void progress(int value) = 0;
    // What info shows after the detection line.
    virtual void device(const DeviceIdentity &identity) = 0;
    // One Kest I of list: its path, then the identification, or, for one
    // that may not be opened or that another program holds (no identity),
    // the line that says why.
    virtual void listed(const SeenUnit &unit) = 0;
    // A Kest I on USB that HID does not reach, for list: where it is, and why.
    virtual void listed_on_usb(const UsbCause &cause) = 0;
    // How the command, or one unit among several, ended.
    virtual void result(CommandResult result) = 0;
    // Ended without a device; the cause the look at USB told, if any, goes
    // with the JSON result.
    virtual void no_device(const std::optional<UsbCause> &cause);
    // After the results of several units: how many ended how, and the worst.
    virtual void summary(const QVector<CommandResult> &results, CommandResult worst) = 0;
    // The mistake in the command line, before anything ran; returns the exit code.
    virtual int usage_error(const QString &error);

    void note(const QString &text);
    // A question on standard error, the cursor behind it. Lines that come
    // before the answer go below it, and the question is asked again.
    void ask(const QString &question);
    // typed_line_end: the answer ended with Enter, which put the cursor on a new line.
    void answered(bool typed_line_end);

protected:
    // bars: the progress bars drawn below the lines on a terminal, or null.
    // label: the unit's, or an empty one for the command's one unit.
    CommandOutput(std::FILE *out, std::shared_ptr<ProgressRows> bars, const UnitLabel &label);

    // Why a listed Kest I shows no identity: it may not be opened, or
    // another program holds it.
    static QString unopened_line(const SeenUnit &unit);

    void write_line(const QString &line) { write_line(out, line); }
    void write_line(std::FILE *stream, const QString &line);

    std::FILE *const out;
    const std::shared_ptr<ProgressRows> bars;
    const UnitLabel label;

private:
    static void write_text(std::FILE *stream, const QString &text);

    QString pending_question;
};
