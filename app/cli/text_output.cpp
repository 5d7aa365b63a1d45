/*
 * Writes human-readable lines to the output stream and drives shared ProgressRows on the bar
 * terminal. The first output creates the ProgressRows; each output made by for_unit shares it and
 * adds a row labelled with its unit, so the bars of several units stack on one terminal. Lines
 * from an output with a label start with that label.
 */
#include "app/cli/text_output.h"

#include "app/cli/identity_fields.h"
#include "worker/bus_look.h"
#include "worker/progress_scale.h"
#include "worker/usb_cause_line.h"

#include <QStringList>

TextOutput::TextOutput(std::FILE *out, std::FILE *bar_terminal)
    : TextOutput(out, bar_terminal ? std::make_shared<ProgressRows>(bar_terminal) : nullptr, UnitLabel())
{
}

TextOutput::TextOutput(std::FILE *out, std::shared_ptr<ProgressRows> bars, const UnitLabel &label)
    : CommandOutput(out, std::move(bars), label),
      row(this->bars ? this->bars->add_row(label.unit) : 0)
{
}

std::unique_ptr<CommandOutput> TextOutput::for_unit(const UnitLabel &label) const
{
    return std::unique_ptr<CommandOutput>(new TextOutput(out, bars, label));
}

QString TextOutput::labelled(const QString &line) const
{
    return label.unit.isEmpty() ? line : label.unit + QStringLiteral(": ") + line;
}

void TextOutput::log(const QString &line)
{
    write_line(labelled(line));
}

// The text output shows the alternative line instead, and nothing when it is empty.
void TextOutput::log_or(const QString &, const QString &instead)
{
    if (!instead.isEmpty())
        log(instead);
}

void TextOutput::progress(int value)
{
    if (value < 0 || !bars)
        return;
    // A value above full scale means the run went through: the row stays as a line of its own.
    if (value <= PROGRESS_FULL_SCALE)
        bars->set(row, value);
    else
        bars->leave(row);
}

void TextOutput::device(const DeviceIdentity &identity)
{
    for (const auto &field : identity_fields(identity))
        write_line(field.first + QStringLiteral(": ") + field.second.toVariant().toString());
}

void TextOutput::listed(const SeenUnit &unit)
{
    QString line = unit.path;
    if (unit.identity) {
        for (const auto &field : identity_fields(*unit.identity))
            line += QStringLiteral("  ") + field.first + QStringLiteral(": ") + field.second.toVariant().toString();
    } else {
        line += QStringLiteral("  ") + unopened_line(unit);
    }
    write_line(line);
}

void TextOutput::listed_on_usb(const UsbCause &cause)
{
    write_line(QStringLiteral("USB ") + cause.location + QStringLiteral("  ") + usb_cause_line(cause));
}

void TextOutput::result(CommandResult result)
{
    // Setting the row to 0 takes the bar away before the result line.
    if (bars)
        bars->set(row, 0);
    // A command's single unit prints no result line; its exit code tells the result.
    if (!label.unit.isEmpty())
        write_line(labelled(result_text(result)));
}

void TextOutput::summary(const QVector<CommandResult> &results, CommandResult)
{
    QStringList parts;
    for (const CommandResult kind : RESULTS_IN_ORDER) {
        const int count = static_cast<int>(results.count(kind));
        if (count > 0)
            parts << counted_result_text(kind, count);
    }
    // Three results, two Updated and one Failed, print "3 Velandrix Kest I : " and then the two
    // counted texts joined by commas; with no results it prints that none were updated.
    write_line(QString::fromUtf8("%1 Velandrix Kest I : %2")
                   .arg(results.size())
                   .arg(parts.isEmpty() ? QString::fromUtf8("aucun mis à jour") : parts.join(", ")));
}
