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
#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <memory>

namespace {

// bar_terminal: where the progress bar is drawn, or null for none.
std::unique_ptr<CommandOutput> output_for(const CommandRequest &request, std::FILE *out, std::FILE *bar_terminal)
{
    if (request.json)
        return std::make_unique<JsonOutput>(out);
    return std::make_unique<TextOutput>(out, bar_terminal);
}

} // namespace

int run_cli_program(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    install_qt_translation();
    install_configured_backend();
    InterruptNotifier interrupts;
    prepare_console();

    CommandRequest request;
    QString error;
    switch (parse_command_line(QCoreApplication::arguments(), &request, &error)) {
    case ParseOutcome::Help:
        std::fputs(help_text().toUtf8().constData(), stdout);
        return 0;
    case ParseOutcome::UsageError:
        return output_for(request, stdout, nullptr)->usage_error(error);
    case ParseOutcome::Run:
        break;
    }
    // A command that asks before it changes a device needs someone to answer.
    if (request.command->takes(OPTION_YES) && !request.yes && !is_terminal(stdin))
        return output_for(request, stdout, nullptr)
            ->usage_error(QString::fromUtf8("pas de terminal pour confirmer la mise à jour : ajoutez --yes"));

    // The worker's and the transport's diagnostics stay off unless
    // QT_LOGGING_RULES asks for them.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    std::FILE *out = take_standard_output(QLoggingCategory::defaultCategory()->isDebugEnabled());
    const std::unique_ptr<CommandOutput> output =
        output_for(request, out ? out : stdout, is_terminal(stderr) ? stderr : nullptr);

    const std::unique_ptr<CommandSession> session = request.command->session(*output, request);
    QObject::connect(&interrupts, &InterruptNotifier::interrupted, session.get(), &CommandSession::interrupt);
    QObject::connect(session.get(), &CommandSession::finished, &application, &QCoreApplication::exit);
    session->start();
    return application.exec();
}
