#include "app/cli/all_units_session.h"
#include "app/cli/command_line.h"
#include "app/cli/command_output.h"
#include "app/cli/command_stdout.h"
#include "app/cli/info_session.h"
#include "app/cli/interrupt_notifier.h"
#include "app/cli/list_session.h"
#include "app/cli/report_command.h"
#include "app/cli/station_session.h"
#include "app/cli/terminal.h"
#include "app/cli/update_session.h"
#include "app/configured_backend.h"
#include "app/log/run_log.h"
#include "app/qt_translation.h"
#include "worker/unit_claims.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <memory>

namespace {

int usage_error(const QString &error, bool json)
{
    std::fprintf(stderr, "velandrix-cli: %s\nvelandrix-cli --help en dit plus.\n", error.toUtf8().constData());
    RunLog::finish(QStringLiteral("usage error"));
    if (json)
        CommandOutput(stdout, true, nullptr).result(CommandResult::UsageError);
    return exit_code(CommandResult::UsageError);
}

} // namespace

// The updater without a window: the same worker, link and platform, with the
// terminal in place of the window.
int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The worker's and the transport's diagnostics stay off the screen unless
    // QT_LOGGING_RULES asks for them; the run's log has them all.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const bool diagnostics_shown = QLoggingCategory::defaultCategory()->isDebugEnabled();
    RunLog::start(QStringLiteral("velandrix-cli"), {diagnostics_shown, true});
    install_qt_translation();
    // A recording to replay that cannot be read has been named on stderr.
    if (!install_configured_backend()) {
        RunLog::finish(QStringLiteral("unreadable recording"));
        return exit_code(CommandResult::UsageError);
    }
    // A command holds the Kest I it talks to until it ends.
    UnitClaims::of_program()->keep_program_lock();
    InterruptNotifier interrupts;
    prepare_console();
    if (ReportCommand::handles(QCoreApplication::arguments())) {
        const int code = ReportCommand::run(QCoreApplication::arguments());
        RunLog::finish(QStringLiteral("report, exit %1").arg(code));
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
        return usage_error(error, request.json);
    case ParseOutcome::Run:
        break;
    }
    const bool update = request.command == CommandRequest::Command::Update;
    if (update && !request.yes && !is_terminal(stdin))
        return usage_error(QString::fromUtf8("pas de terminal pour confirmer la mise à jour : ajoutez --yes"),
                           request.json);

    std::FILE *out = take_standard_output(diagnostics_shown);
    CommandOutput output(out ? out : stdout, request.json, is_terminal(stderr) ? stderr : nullptr);

    std::unique_ptr<CommandSession> session;
    switch (request.command) {
    case CommandRequest::Command::Update:
        if (request.all)
            session = std::make_unique<AllUnitsSession>(output, request.yes, request.wait_ms);
        else if (request.station)
            session = std::make_unique<StationSession>(output, request.yes, request.wait_ms, request.count);
        else
            session = std::make_unique<UpdateSession>(output, request.yes, request.wait_ms, request.choice);
        break;
    case CommandRequest::Command::Info:
        session = std::make_unique<InfoSession>(output, request.wait_ms, request.choice);
        break;
    case CommandRequest::Command::List:
        session = std::make_unique<ListSession>(output, request.wait_ms);
        break;
    }
    QObject::connect(&interrupts, &InterruptNotifier::interrupted, session.get(), &CommandSession::interrupt);
    QObject::connect(session.get(), &CommandSession::finished, &application, &QCoreApplication::exit);
    session->start();
    const int code = application.exec();
    RunLog::finish(QStringLiteral("%1, exit %2").arg(result_name(session->outcome())).arg(code));
    return code;
}
