#include "app/cli/command_output.h"

#include "worker/device_identity.h"
#include "worker/device_search.h"
#include "worker/progress_scale.h"
#include "worker/version_word.h"

#include <QJsonDocument>
#include <QJsonObject>

CommandOutput::CommandOutput(std::FILE *out, bool json, std::FILE *bar_terminal)
    : out(out),
      json(json),
      bar(bar_terminal && !json ? std::make_unique<ProgressBar>(bar_terminal) : nullptr)
{
}

void CommandOutput::log(const QString &line)
{
    if (json)
        write_json({{QStringLiteral("log"), line}});
    else
        write_line(out, line);
}

void CommandOutput::log_or(const QString &line, const QString &instead)
{
    if (json)
        log(line);
    else if (!instead.isEmpty())
        write_line(out, instead);
}

void CommandOutput::progress(int value)
{
    if (value < 0)
        return;
    if (json) {
        if (value <= PROGRESS_FULL_SCALE)
            write_json({{QStringLiteral("progress"), value}, {QStringLiteral("of"), PROGRESS_FULL_SCALE}});
    } else if (bar) {
        if (value <= PROGRESS_FULL_SCALE)
            bar->set(value);
        else
            bar->leave();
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

void CommandOutput::listed(const QString &path, const DeviceIdentity *identity)
{
    QJsonObject record{{QStringLiteral("path"), path}};
    QString line = path;
    if (identity) {
        for (const auto &field : fields(*identity)) {
            record.insert(field.first, field.second);
            line += QStringLiteral("  ") + field.first + QStringLiteral(": ") + field.second.toVariant().toString();
        }
    } else {
        record.insert(QStringLiteral("inaccessible"), device_inaccessible_line());
        line += QStringLiteral("  ") + device_inaccessible_line();
    }
    if (json)
        write_json({{QStringLiteral("device"), record}});
    else
        write_line(out, line);
}

void CommandOutput::result(CommandResult result)
{
    if (bar)
        bar->set(0);
    if (json)
        write_json({{QStringLiteral("result"), result_name(result)}});
}

void CommandOutput::note(const QString &text)
{
    write_line(stderr, QStringLiteral("velandrix-cli: ") + text);
}

void CommandOutput::ask(const QString &question)
{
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
    if (!pending_question.isEmpty())
        write_text(stderr, QStringLiteral("\n"));
    if (bar)
        bar->erase();
    write_text(stream, line + QLatin1Char('\n'));
    if (bar)
        bar->redraw();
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
    write_line(out, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}
