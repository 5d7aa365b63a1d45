#include "app/cli/command_output.h"

#include "worker/device_identity.h"
#include "worker/progress_scale.h"
#include "worker/version_word.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString version_text(uint16_t version)
{
    return QString::asprintf("%d.%d", version_major(version), version_minor(version));
}

} // namespace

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

void CommandOutput::device(const DeviceIdentity &identity)
{
    const QString mode = identity.in_update_mode() ? QStringLiteral("update") : QStringLiteral("application");
    const QString type = QString::asprintf("0x%04X", identity.device_type);
    if (json) {
        write_json({{QStringLiteral("device"),
                     QJsonObject{{QStringLiteral("mode"), mode},
                                 {QStringLiteral("bootloader"), version_text(identity.bootloader_version)},
                                 {QStringLiteral("firmware"), version_text(identity.version_proper())},
                                 {QStringLiteral("type"), type},
                                 {QStringLiteral("revision"), identity.board_revision()},
                                 {QStringLiteral("serial"), identity.serial_text()}}}});
        return;
    }
    write_line(out, QStringLiteral("mode: ") + mode);
    write_line(out, QStringLiteral("bootloader: ") + version_text(identity.bootloader_version));
    write_line(out, QStringLiteral("firmware: ") + version_text(identity.version_proper()));
    write_line(out, QStringLiteral("type: ") + type);
    write_line(out, QStringLiteral("revision: %1").arg(identity.board_revision()));
    write_line(out, QStringLiteral("serial: ") + identity.serial_text());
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
