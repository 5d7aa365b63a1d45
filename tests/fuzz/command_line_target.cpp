// velandrix-cli's arguments, one per line of the input: every parse ends in a
// request, help or a usage error with its line, the same each time; a request
// names a command of the table that runs a session, takes every option given
// to it, and holds values inside their ranges.

#include "fuzz_targets.h"

#include "app/cli/command_line.h"
#include "app/cli/command_table.h"

#include <QRegularExpression>

namespace fuzz {

namespace {

// 86 400 000 ms, which is 24 hours: the longest wait a request may hold.
constexpr int kLongestWaitMs = 86400 * 1000;

// Pairs an option flag with its spelling after "--", so that what was typed can be checked against
// the command's takes().
struct Restricted {
    CommandOption option;
    const char *name;
};
const Restricted kRestricted[] = {
    {OPTION_YES, "yes"}, {OPTION_SERIAL, "serial"},   {OPTION_PATH, "path"},
    {OPTION_ALL, "all"}, {OPTION_STATION, "station"}, {OPTION_COUNT, "count"},
};
// The options that take a value, which may be the next argument.
const QStringList kValued = {QStringLiteral("--wait"), QStringLiteral("--serial"), QStringLiteral("--path"),
                             QStringLiteral("--count")};

// The options given by name, as a reader of the arguments sees them: up to
// "--", values of their own skipped.
QStringList options_given(const QStringList &arguments)
{
    QStringList given;
    // Index 0 is the program name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(QLatin1String("--")))
            continue;
        // Only the part before '=' is the name, so "--serial=--all" counts as serial alone.
        const QString name = argument.mid(2).section(QLatin1Char('='), 0, 0);
        given << name;
        // kValued holds full spellings, so the whole argument, dashes included, is compared. The
        // next argument is skipped as the value: "--serial", "--yes" gives serial only.
        if (!argument.contains(QLatin1Char('=')) && kValued.contains(argument))
            ++i;
    }
    return given;
}

QString described(ParseOutcome outcome, const CommandRequest &request, const QString &error)
{
    // Every parsed field and the error go into one string, so that two parses can be compared by
    // value.
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
        .arg(int(outcome))
        .arg(request.command ? request.command->name : "-")
        .arg(request.yes)
        .arg(request.json)
        .arg(request.all)
        .arg(request.station)
        .arg(request.count)
        .arg(request.wait_ms)
        .arg(int(request.choice.kind))
           + request.choice.serial + QLatin1Char(' ') + request.choice.path + QLatin1Char(' ') + error;
}

} // namespace

Findings command_line(const uint8_t *data, size_t size)
{
    QStringList arguments{QStringLiteral("velandrix-cli")};
    // Each line of the input is one argument. An empty input leaves only the program name, and a
    // trailing newline adds an empty argument.
    if (size > 0)
        arguments << QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)).split(QLatin1Char('\n'));

    Findings findings;
    CommandRequest request;
    QString error;
    const ParseOutcome outcome = parse_command_line(arguments, &request, &error);
    CommandRequest again;
    QString again_error;
    const ParseOutcome again_outcome = parse_command_line(arguments, &again, &again_error);
    // Parsing twice and comparing the results catches outcomes that depend on state left behind by
    // an earlier parse.
    if (described(outcome, request, error) != described(again_outcome, again, again_error))
        findings << QStringLiteral("two parses of the same arguments differ");

    if (const CommandRow *at_once = command_run_at_once(arguments)) {
        // A command run at once must be marked so in the table and must be the first argument.
        if (!at_once->run_at_once || arguments[1] != QLatin1String(at_once->name))
            findings << QStringLiteral("runs at once a command it was not given first");
    }

    // Only a Run outcome goes on to the request checks; usage errors and help return here.
    switch (outcome) {
    case ParseOutcome::UsageError:
        if (error.trimmed().isEmpty())
            findings << QStringLiteral("a usage error without its line");
        return findings;
    case ParseOutcome::Help:
        if (!help_text().contains(QLatin1String("Usage")))
            findings << QStringLiteral("a help without its usage");
        return findings;
    case ParseOutcome::Run:
        break;
    }
    if (!error.isEmpty())
        findings << QStringLiteral("a request with an error: %1").arg(error);
    // Returns here because the option checks below dereference request.command.
    if (!request.command || !request.command->session) {
        findings << QStringLiteral("a request without a command that runs a session");
        return findings;
    }
    const QStringList given = options_given(arguments);
    for (const Restricted &restricted : kRestricted) {
        // An option typed by name must be one the chosen command takes.
        if (given.contains(QLatin1String(restricted.name)) && !request.command->takes(restricted.option))
            findings << QStringLiteral("%1 took --%2").arg(request.command->name, restricted.name);
    }
    // wait_ms must lie in 1 .. kLongestWaitMs.
    if (request.wait_ms < 1 || request.wait_ms > kLongestWaitMs)
        findings << QStringLiteral("a wait of %1 ms").arg(request.wait_ms);
    if (request.all && request.station)
        findings << QStringLiteral("--all and --station at once");
    // --all and --station cover a whole bench, so no single unit may be chosen alongside them.
    if ((request.all || request.station) && request.choice.kind != DeviceChoice::Kind::Only)
        findings << QStringLiteral("a whole bench with one unit chosen");
    // A count is never negative, and a positive one needs --station; zero passes with or without
    // it.
    if (request.count < 0 || (request.count > 0 && !request.station))
        findings << QStringLiteral("a count of %1 without --station").arg(request.count);
    static const QRegularExpression serial(QStringLiteral("^[0-9A-F]{16}$"));
    // A serial choice must be exactly 16 uppercase hex digits.
    if (request.choice.kind == DeviceChoice::Kind::Serial && !serial.match(request.choice.serial).hasMatch())
        findings << QStringLiteral("a chosen serial of another shape: %1").arg(request.choice.serial);
    return findings;
}

} // namespace fuzz
