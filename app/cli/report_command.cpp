/*
 * Runs the report command. It reads an optional --out, gets a device listing by running this same
 * program as `list --json --wait 1` in a child process, and passes that listing to
 * SupportReport::write. The absolute path of the written file goes to standard output, and errors
 * go to standard error.
 */
#include "app/cli/report_command.h"

#include "app/cli/command_result.h"
#include "app/report/support_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace {

// The child process gets 15 seconds before it is killed.
constexpr int LISTING_PATIENCE_MS = 15000;

} // namespace

QByteArray ReportCommand::device_listing()
{
    QProcess list;
    // Its notes (no Kest I, say) are in its JSON too.
    list.setStandardErrorFile(QProcess::nullDevice());
    list.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--wait"), QStringLiteral("1")});
    if (!list.waitForFinished(LISTING_PATIENCE_MS)) {
        list.kill();
        // After a kill it waits again, so the process has ended before its output is read; what it
        // wrote until then is still returned.
        list.waitForFinished();
    }
    // No Kest I is an answer too: the listing says so.
    return list.readAllStandardOutput();
}

int ReportCommand::run(const QStringList &arguments)
{
    QString out = SupportReport::default_file_name();
    // Starts at 2, past the program name and the command word.
    for (int i = 2; i < arguments.size(); ++i) {
        // --out with no value after it falls through to the usage error.
        if (arguments[i] == QLatin1String("--out") && i + 1 < arguments.size()) {
            out = arguments[++i];
        } else {
            std::fprintf(stderr, "velandrix-cli: report [--out FICHIER] : argument inattendu : %s\n"
                                 "velandrix-cli --help en dit plus.\n",
                         qUtf8Printable(arguments[i]));
            return exit_code(CommandResult::UsageError);
        }
    }
    QString error;
    if (!SupportReport::write(out, QStringLiteral("velandrix-cli"), device_listing(), &error)) {
        std::fprintf(stderr, "velandrix-cli: impossible d'écrire le rapport %s : %s\n",
                     qUtf8Printable(QDir::toNativeSeparators(out)), qUtf8Printable(error));
        return 1;
    }
    std::printf("%s\n", qUtf8Printable(QDir::toNativeSeparators(QFileInfo(out).absoluteFilePath())));
    return 0;
}
