/*
 * Writes each event of a command as one compact JSON object on a line of its own, through
 * CommandOutput's write_line. Every public method builds a small object and hands it to
 * write_json, which adds "unit" and "serial" when this output belongs to one unit among several.
 * for_unit makes a sibling output on the same stream carrying that unit's label, so the objects of
 * several units can share one stream and still be told apart. Device and listing records take
 * their keys from identity_fields and usb_cause_fields.
 */
#include "app/cli/json_output.h"

#include "app/cli/identity_fields.h"
#include "app/cli/usb_cause_fields.h"
#include "worker/bus_look.h"
#include "worker/progress_scale.h"
#include "worker/usb_cause_line.h"

#include <QJsonDocument>
#include <QJsonObject>

JsonOutput::JsonOutput(std::FILE *out) : JsonOutput(out, UnitLabel()) {}

JsonOutput::JsonOutput(std::FILE *out, const UnitLabel &label) : CommandOutput(out, nullptr, label) {}

// The new output writes to the same stream; only the label differs.
std::unique_ptr<CommandOutput> JsonOutput::for_unit(const UnitLabel &label) const
{
    return std::unique_ptr<CommandOutput>(new JsonOutput(out, label));
}

void JsonOutput::log(const QString &line)
{
    write_json({{QStringLiteral("log"), line}});
}

// The JSON stream always logs the first line and ignores the alternative text.
void JsonOutput::log_or(const QString &line, const QString &)
{
    log(line);
}

void JsonOutput::progress(int value)
{
    // Values outside 0 to PROGRESS_FULL_SCALE write nothing, so a value above full scale, which
    // TextOutput takes as a finished run, leaves no object here.
    if (value >= 0 && value <= PROGRESS_FULL_SCALE)
        write_json({{QStringLiteral("progress"), value}, {QStringLiteral("of"), PROGRESS_FULL_SCALE}});
}

void JsonOutput::device(const DeviceIdentity &identity)
{
    QJsonObject record;
    for (const auto &field : identity_fields(identity))
        record.insert(field.first, field.second);
    write_json({{QStringLiteral("device"), record}});
}

void JsonOutput::listed(const SeenUnit &unit)
{
    // A unit that could not be opened has no identity; its record then says whether another
    // program holds it or it is otherwise inaccessible, with the line that explains why.
    const DeviceIdentity *identity = unit.identity ? &*unit.identity : nullptr;
    QJsonObject record{{QStringLiteral("path"), unit.path}};
    if (identity) {
        for (const auto &field : identity_fields(*identity))
            record.insert(field.first, field.second);
    } else {
        const bool held = unit.state == SeenUnit::State::HeldByProgram;
        record.insert(held ? QStringLiteral("held") : QStringLiteral("inaccessible"), unopened_line(unit));
    }
    // The label is the serial when the identity shows one, else the path; without an identity it
    // is the path.
    write_json({{QStringLiteral("device"), record}, {QStringLiteral("unit"), UnitLabel::of(unit.path, identity).unit}});
}

void JsonOutput::listed_on_usb(const UsbCause &cause)
{
    QJsonObject record = usb_cause_fields(cause);
    record.insert(QStringLiteral("line"), usb_cause_line(cause));
    write_json({{QStringLiteral("usb"), record}, {QStringLiteral("unit"), cause.location}});
}

void JsonOutput::result(CommandResult result)
{
    write_json({{QStringLiteral("result"), result_name(result)}});
}

void JsonOutput::no_device(const std::optional<UsbCause> &cause)
{
    // Without a cause the object is just the result; with one, the cause's fields sit beside it.
    QJsonObject object = cause ? usb_cause_fields(*cause) : QJsonObject();
    object.insert(QStringLiteral("result"), result_name(CommandResult::NoDevice));
    write_json(object);
}

void JsonOutput::summary(const QVector<CommandResult> &results, CommandResult worst)
{
    QJsonObject counts;
    // Only kinds that occurred get a key, in RESULTS_IN_ORDER's order: results Failed, Updated,
    // Updated give two keys, counting 1 and 2.
    for (const CommandResult kind : RESULTS_IN_ORDER) {
        const int count = static_cast<int>(results.count(kind));
        if (count > 0)
            counts.insert(result_name(kind), count);
    }
    write_json({{QStringLiteral("summary"), counts}, {QStringLiteral("result"), result_name(worst)}});
}

int JsonOutput::usage_error(const QString &error)
{
    // The base class still reports the error and picks the exit code; the object after it gives a
    // script a result to read.
    const int code = CommandOutput::usage_error(error);
    write_json({{QStringLiteral("result"), result_name(CommandResult::UsageError)}});
    return code;
}

void JsonOutput::write_json(const QJsonObject &object)
{
    QJsonObject shown = object;
    // The object is copied so the label can be added; when a label is set, its "unit" replaces any
    // "unit" the caller put in, as listed() does.
    if (!label.unit.isEmpty()) {
        shown.insert(QStringLiteral("unit"), label.unit);
        shown.insert(QStringLiteral("serial"), label.serial);
    }
    write_line(QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact)));
}
