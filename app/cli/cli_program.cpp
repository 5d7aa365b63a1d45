/*
 * Sets up the Qt application, log filters, run log, translation and backend, then takes one of
 * four paths: a command that reads its own arguments runs at once, --help prints, a usage error is
 * reported, or an output and a session are built for the parsed command and the event loop runs
 * until the session finishes. Each path closes the run log with a line saying how the run ended,
 * and returns the exit code.
 */
#include "app/cli/cli_program.h"
#include "app/cli/command_line.h"
#include "app/cli/command_session.h"
#include "app/cli/command_stdout.h"
#include "app/cli/command_table.h"
#include "app/cli/interrupt_notifier.h"
#include "app/cli/json_output.h"
#include "app/cli/terminal.h"
#include "app/cli/text_output.h"
#include "app/configured_backend.h"
#include "app/log/run_log.h"
#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <memory>

namespace {

// bar_terminal: where the progress bar is drawn, or null for none.
std::unique_ptr<CommandOutput> output_for(const CommandRequest &request, std::FILE *out, std::FILE *bar_terminal)
{
    // JSON gets no bar terminal; text draws bars only when bar_terminal is non-null.
    if (request.json)
        return std::make_unique<JsonOutput>(out);
    return std::make_unique<TextOutput>(out, bar_terminal);
}

int usage_error(const CommandRequest &request, const QString &error)
{
    // A throwaway output on stdout, with no bars, reports the error; request.json still picks JSON
    // or text even when parsing failed.
    const int code = output_for(request, stdout, nullptr)->usage_error(error);
    RunLog::finish(QStringLiteral("usage error"));
    return code;
}

} // namespace

int run_cli_program(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The worker's and the transport's diagnostics stay off the screen unless
    // QT_LOGGING_RULES asks for them; the run's log has them all.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // Read after the rules are set, so it is true only when the environment turns debug back on;
    // the run log is told so.
    const bool diagnostics_shown = QLoggingCategory::defaultCategory()->isDebugEnabled();
    RunLog::start(QStringLiteral("velandrix-cli"), {diagnostics_shown, true});
    install_qt_translation();
    // A recording to replay that cannot be read has been named on stderr.
    if (!install_configured_backend()) {
        RunLog::finish(QStringLiteral("unreadable recording"));
        return exit_code(CommandResult::UsageError);
    }
    InterruptNotifier interrupts;
    prepare_console();
    // Tried before the full parse, so such a command's arguments never meet the parser's option
    // checks.
    if (const CommandRow *command = command_run_at_once(QCoreApplication::arguments())) {
        const int code = command->run_at_once(QCoreApplication::arguments());
        RunLog::finish(QStringLiteral("%1, exit %2").arg(QLatin1String(command->name)).arg(code));
        return code;
    }

    CommandRequest request;
    QString error;
    switch (parse_command_line(QCoreApplication::arguments(), &request, &error)) {
    case ParseOutcome::Help:
        std::fputs(help_text().toUtf8().constData(), stdout);
        RunLog::finish(QStringLiteral("help"));
        return 0;
    case ParseOutcome::UsageError:
        return usage_error(request, error);
    case ParseOutcome::Run:
        break;
    }
    // A command that asks before it changes a device needs someone to answer.
    if (request.command->takes(OPTION_YES) && !request.yes && !is_terminal(stdin))
        return usage_error(request,
                           QString::fromUtf8("pas de terminal pour confirmer la mise à jour : ajoutez --yes"));

    // When take_standard_output gives null, stdout is used; bars go to stderr only when it is a
    // terminal.
    std::FILE *out = take_standard_output(diagnostics_shown);
    const std::unique_ptr<CommandOutput> output =
        output_for(request, out ? out : stdout, is_terminal(stderr) ? stderr : nullptr);

    const std::unique_ptr<CommandSession> session = request.command->session(*output, request);
    QObject::connect(&interrupts, &InterruptNotifier::interrupted, session.get(), &CommandSession::interrupt);
    // The value finished carries becomes exec's return and so the process exit code.
    QObject::connect(session.get(), &CommandSession::finished, &application, &QCoreApplication::exit);
    session->start();
    const int code = application.exec();
    // The log's last line names the session's outcome beside the exit code.
    RunLog::finish(QStringLiteral("%1, exit %2").arg(result_name(session->outcome())).arg(code));
    return code;
}
