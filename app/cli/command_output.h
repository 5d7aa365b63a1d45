#pragma once

#include "app/cli/command_result.h"
#include "app/cli/progress_rows.h"
#include "app/cli/unit_label.h"

#include <QJsonValue>
#include <QPair>
#include <QString>
#include <QVector>

#include <cstdio>
#include <memory>

class QJsonObject;
struct DeviceIdentity;

// What the command shows: the log pane's lines on its standard output as they
// come, the progress bar on a terminal's standard error; or, in JSON mode, one
// object per line on its standard output. Its own notes go to standard error.
// When several units are updated at once, each has an output of its own that
// marks its lines with the unit's label.
class CommandOutput
{
public:
    // out: the command's standard output. bar_terminal: where the progress
    // bar is drawn, or null for none.
    CommandOutput(std::FILE *out, bool json, std::FILE *bar_terminal);

    // The output of one unit among several, on the same streams: its text
    // lines start with its label, its JSON objects carry "unit" and
    // "serial", and it has a progress row of its own.
    std::unique_ptr<CommandOutput> for_unit(const UnitLabel &label) const;

    void log(const QString &line);
    // A line of the window's that a terminal has no use for: JSON keeps it,
    // for the scripts that read it; text shows `instead`, or nothing.
    void log_or(const QString &line, const QString &instead);
    // The bar's range is 0..32 768; a value below it is ignored, as in the
    // window, and one above it (a run that went through) leaves the bar full.
    void progress(int value);
    // What info shows after the detection line.
    void device(const DeviceIdentity &identity);
    // One line of list: the path, then the identification, or, for a Kest I
    // that may not be opened (no identity), the line that says why. Its JSON
    // object carries the unit's label.
    void listed(const QString &path, const DeviceIdentity *identity);
    // The last line in JSON mode; in text mode nothing, where the exit code
    // says it, but for a unit among several.
    void result(CommandResult result);
    // After the results of several units: how many ended how, and the worst.
    void summary(const QVector<CommandResult> &results, CommandResult worst);
    void note(const QString &text);

    // A question on standard error, the cursor behind it. Lines that come
    // before the answer go below it, and the question is asked again.
    void ask(const QString &question);
    // typed_line_end: the answer ended with Enter, which put the cursor on a new line.
    void answered(bool typed_line_end);

private:
    CommandOutput(std::FILE *out, bool json, std::shared_ptr<ProgressRows> rows, const UnitLabel &label);

    void write_line(std::FILE *stream, const QString &line);
    static void write_text(std::FILE *stream, const QString &text);
    void write_json(const QJsonObject &object);
    // The identification's fields, in the order the text shows them.
    static QVector<QPair<QString, QJsonValue>> fields(const DeviceIdentity &identity);

    std::FILE *out;
    bool json;
    std::shared_ptr<ProgressRows> rows;   // null: no bar
    int row = 0;
    UnitLabel label;   // unit empty: the command's one unit
    QString pending_question;
};
