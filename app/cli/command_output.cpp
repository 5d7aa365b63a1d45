#include "app/cli/command_output.h"

#include "app/log/run_log.h"

#include "worker/bus_look.h"
#include "worker/device_identity.h"
#include "worker/unit_search.h"
#include "worker/progress_scale.h"
#include "worker/version_word.h"

#include <QJsonDocument>
#include <QJsonObject>

CommandOutput::CommandOutput(std::FILE *out, bool json, std::FILE *bar_terminal)
    : CommandOutput(out, json, bar_terminal && !json ? std::make_shared<ProgressRows>(bar_terminal) : nullptr,
                    UnitLabel())
{
}

CommandOutput::CommandOutput(std::FILE *out, bool json, std::shared_ptr<ProgressRows> rows, const UnitLabel &label)
    : out(out),
      json(json),
      rows(std::move(rows)),
      row(this->rows ? this->rows->add_row(label.unit) : 0),
      label(label)
{
}

std::unique_ptr<CommandOutput> CommandOutput::for_unit(const UnitLabel &label) const
{
    return std::unique_ptr<CommandOutput>(new CommandOutput(out, json, rows, label));
}

void CommandOutput::log(const QString &line)
{
    if (json)
        write_json({{QStringLiteral("log"), line}});
    else
        write_line(out, label.unit.isEmpty() ? line : label.unit + QStringLiteral(": ") + line);
}

void CommandOutput::log_or(const QString &line, const QString &instead)
{
    if (json)
        log(line);
    else if (!instead.isEmpty())
        log(instead);
}

void CommandOutput::progress(int value)
{
    if (value < 0)
        return;
    if (json) {
        if (value <= PROGRESS_FULL_SCALE)
            write_json({{QStringLiteral("progress"), value}, {QStringLiteral("of"), PROGRESS_FULL_SCALE}});
    } else if (rows) {
        if (value <= PROGRESS_FULL_SCALE)
            rows->set(row, value);
        else
            rows->leave(row);
    }
}

QVector<QPair<QString, QJsonValue>> CommandOutput::fields(const DeviceIdentity &identity)
{
    return {
        {QStringLiteral("mode"), identity.in_update_mode() ? QStringLiteral("update") : QStringLiteral("application")},
        {QStringLiteral("bootloader"), version_text(identity.bootloader_version)},
        {QStringLiteral("firmware"), version_text(identity.version_proper())},
        {QStringLiteral("type"), QString::asprintf("0x%04X", identity.device_type)},
        {QStringLiteral("revision"), identity.board_revision()},
        {QStringLiteral("serial"), identity.serial_text()},
    };
}

void CommandOutput::device(const DeviceIdentity &identity)
{
    if (json) {
        QJsonObject record;
        for (const auto &field : fields(identity))
            record.insert(field.first, field.second);
        write_json({{QStringLiteral("device"), record}});
        return;
    }
    for (const auto &field : fields(identity))
        write_line(out, field.first + QStringLiteral(": ") + field.second.toVariant().toString());
}

void CommandOutput::listed(const SeenUnit &unit)
{
    const QString &path = unit.path;
    const DeviceIdentity *identity = unit.identity ? &*unit.identity : nullptr;
    QJsonObject record{{QStringLiteral("path"), path}};
    QString line = path;
    if (identity) {
        for (const auto &field : fields(*identity)) {
            record.insert(field.first, field.second);
            line += QStringLiteral("  ") + field.first + QStringLiteral(": ") + field.second.toVariant().toString();
        }
    } else {
        const bool held = unit.state == SeenUnit::State::HeldByProgram;
        const QString why = held ? device_held_line() : device_inaccessible_line();
        record.insert(held ? QStringLiteral("held") : QStringLiteral("inaccessible"), why);
        line += QStringLiteral("  ") + why;
    }
    if (json)
        write_json({{QStringLiteral("device"), record}, {QStringLiteral("unit"), UnitLabel::of(path, identity).unit}});
    else
        write_line(out, line);
}

void CommandOutput::result(CommandResult result)
{
    if (rows)
        rows->set(row, 0);
    if (json)
        write_json({{QStringLiteral("result"), result_name(result)}});
    else if (!label.unit.isEmpty())
        write_line(out, label.unit + QStringLiteral(": ") + result_text(result));
}

void CommandOutput::summary(const QVector<CommandResult> &results, CommandResult worst)
{
    QJsonObject counts;
    QStringList parts;
    for (const CommandResult kind : RESULTS_IN_ORDER) {
        const int count = static_cast<int>(results.count(kind));
        if (count == 0)
            continue;
        counts.insert(result_name(kind), count);
        parts << QStringLiteral("%1 %2").arg(count).arg(result_text(kind));
    }
    if (json)
        write_json({{QStringLiteral("summary"), counts}, {QStringLiteral("result"), result_name(worst)}});
    else
        write_line(out, QString::fromUtf8("%1 Velandrix Kest I : %2")
                            .arg(results.size())
                            .arg(parts.isEmpty() ? QString::fromUtf8("aucun mis à jour") : parts.join(", ")));
}

void CommandOutput::note(const QString &text)
{
    write_line(stderr, QStringLiteral("velandrix-cli: ") + (label.unit.isEmpty() ? text : label.unit + ": " + text));
}

void CommandOutput::ask(const QString &question)
{
    RunLog::line(question);
    pending_question = question;
    write_text(stderr, question);
}

void CommandOutput::answered(bool typed_line_end)
{
    pending_question.clear();
    if (!typed_line_end)
        write_text(stderr, QStringLiteral("\n"));
}

void CommandOutput::write_line(std::FILE *stream, const QString &line)
{
    RunLog::line(line);
    if (!pending_question.isEmpty())
        write_text(stderr, QStringLiteral("\n"));
    if (rows)
        rows->erase();
    write_text(stream, line + QLatin1Char('\n'));
    if (rows)
        rows->redraw();
    if (!pending_question.isEmpty())
        write_text(stderr, pending_question);
}

void CommandOutput::write_text(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void CommandOutput::write_json(const QJsonObject &object)
{
    QJsonObject shown = object;
    if (!label.unit.isEmpty()) {
        shown.insert(QStringLiteral("unit"), label.unit);
        shown.insert(QStringLiteral("serial"), label.serial);
    }
    write_line(out, QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact)));
}
