/*
 * Base of the text and JSON outputs: every line goes to the run log and to its stream, with the
 * progress bars and any open question kept intact around it, while notes, questions and usage
 * errors go to standard error.
 */
#include "app/cli/command_output.h"

#include "app/log/run_log.h"

#include "worker/bus_look.h"
#include "worker/unit_search.h"

CommandOutput::CommandOutput(std::FILE *out, std::shared_ptr<ProgressRows> bars, const UnitLabel &label)
    : out(out),
      bars(std::move(bars)),
      label(label)
{
}

CommandOutput::~CommandOutput() = default;

QString CommandOutput::unopened_line(const SeenUnit &unit)
{
    return unit.state == SeenUnit::State::HeldByProgram ? device_held_line() : device_inaccessible_line();
}

void CommandOutput::no_device(const std::optional<UsbCause> &)
{
    result(CommandResult::NoDevice);
}

int CommandOutput::usage_error(const QString &error)
{
    // Always on stderr with the program prefix, then a pointer to --help; returns the UsageError
    // exit code.
    write_line(stderr, QStringLiteral("velandrix-cli: ") + error);
    write_line(stderr, QStringLiteral("velandrix-cli --help en dit plus."));
    return exit_code(CommandResult::UsageError);
}

void CommandOutput::note(const QString &text)
{
    // With a unit label, the note is prefixed by the unit, so notes from several units can be told
    // apart.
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
    // With a question awaiting its answer, the line starts below it, and the question is printed
    // again afterwards so the cursor ends up behind it.
    if (!pending_question.isEmpty())
        write_text(stderr, QStringLiteral("\n"));
    // Bars are erased before and redrawn after, so each line lands above them.
    if (bars)
        bars->erase();
    write_text(stream, line + QLatin1Char('\n'));
    if (bars)
        bars->redraw();
    if (!pending_question.isEmpty())
        write_text(stderr, pending_question);
}

void CommandOutput::write_text(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Flushed at once, so lines on stdout and prompts on stderr appear in order when both reach
    // one terminal.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}
