/*
 * Turns the arguments into a CommandRequest. QCommandLineParser reads the options, the single
 * positional argument is looked up in the COMMANDS table, then the unit options, the options each
 * command may take and the wait are checked in that order; the first mistake becomes the usage
 * error and later checks are skipped. help_text builds --help from the same table, so commands and
 * their default waits come from one source.
 */
#include "app/cli/command_line.h"

#include "app/cli/command_table.h"
#include "firmware/firmware_image.h"
#include "worker/progress_scale.h"
#include "worker/version_word.h"

#include <QCommandLineParser>
#include <QLocale>
#include <QRegularExpression>

#include <utility>

namespace {

// A day; the wait is kept in milliseconds in an int.
constexpr double LONGEST_WAIT_S = 86400;

// --help: the head, the commands from their table, then the options.
const char *const HELP_HEAD = R"(Usage : velandrix-cli <commande> [options]
Met à jour le firmware d'un Velandrix Kest I par USB, sans fenêtre.

Commandes :
)";

// Ends inside the parenthesis that help_text fills with each command's default wait; HELP_OPTIONS
// opens by closing it.
const char *const HELP_OPTIONS_HEAD = R"(
Options :
  --yes         update sans question (obligatoire sans terminal)
  --wait S      attendre le Kest I au plus S secondes ()";

// The %2 here becomes the full progress scale in help_text, the second value given to arg after
// the firmware version.
const char *const HELP_OPTIONS = R"()
  --serial HEX  info, update : le Kest I de ce numéro de série (16 chiffres, voir list)
  --path P      info, update : le Kest I de ce chemin (voir list) ; aucun autre n'est ouvert
  --all         update : chaque Kest I branché, tous à la fois ; chaque ligne commence par
                le numéro de série de son Kest I, un résultat par Kest I, puis un résumé
  --station     update : attend qu'on branche des Kest I et met à jour chacun dès qu'il
                arrive, dit quand le débrancher ; jusqu'à Ctrl-C, ou --count N Kest I ;
                sans --yes, une seule question, posée avant le premier Kest I branché
  --count N     update --station : s'arrête une fois N Kest I traités
  --json        un objet JSON par ligne : {"log": ...}, {"progress": N, "of": %2},
                enfin {"result": ...} (updated, up-to-date, newer, identified, listed,
                not-supported, failed, no-device, interrupted, not-chosen, usage-error) ;
                avec --all et --station, chaque objet porte "serial" et le dernier est
                {"summary": {...}, "result": ...}
  -h, --help    cette aide

Le journal de la fenêtre s'affiche sur la sortie standard, la progression sur la sortie
d'erreur quand c'est un terminal. Ctrl-C arrête proprement ; relancer update termine.
Codes de sortie : 0 mis à jour, déjà à jour ou firmware plus récent (rien d'installé) ;
1 échec de la mise à jour ; 2 erreur d'usage ; 3 aucun Kest I dans le délai ; 4 autre
appareil ou bootloader non supporté ; 5 interrompu ; 6 plusieurs Kest I sans --serial
ni --path, ou plusieurs du même numéro de série. Avec --all et --station, le code du pire
résultat : 1 d'abord, puis 6, 3, 5 et 4.
)";

// Qt words the other two mistakes (a missing or an unexpected option value) itself.
QString parse_error(const QCommandLineParser &parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    // Only the first unknown option is named, with one dash for a single letter and two otherwise:
    // "x" gives "-x", "foo" gives "--foo".
    if (!unknown.isEmpty()) {
        const QString &name = unknown.first();
        return QString::fromUtf8("option inconnue : %1%2").arg(name.size() > 1 ? "--" : "-", name);
    }
    return parser.errorText();
}

// File-scope, so parse_command_line, parse_units and option_not_taken test the same option
// objects.
const QCommandLineOption YES_OPTION(QStringLiteral("yes"));
const QCommandLineOption WAIT_OPTION(QStringLiteral("wait"), QString(), QStringLiteral("S"));
const QCommandLineOption JSON_OPTION(QStringLiteral("json"));
const QCommandLineOption SERIAL_OPTION(QStringLiteral("serial"), QString(), QStringLiteral("HEX"));
const QCommandLineOption PATH_OPTION(QStringLiteral("path"), QString(), QStringLiteral("P"));
const QCommandLineOption ALL_OPTION(QStringLiteral("all"));
const QCommandLineOption STATION_OPTION(QStringLiteral("station"));
const QCommandLineOption COUNT_OPTION(QStringLiteral("count"), QString(), QStringLiteral("N"));

// The options only some commands take, in the order their mistakes are told.
const std::pair<CommandOption, const QCommandLineOption *> RESTRICTED_OPTIONS[] = {
    {OPTION_YES, &YES_OPTION},   {OPTION_SERIAL, &SERIAL_OPTION},   {OPTION_PATH, &PATH_OPTION},
    {OPTION_ALL, &ALL_OPTION},   {OPTION_STATION, &STATION_OPTION}, {OPTION_COUNT, &COUNT_OPTION},
};

// "a, b et c".
QString joined(const QStringList &words, const char *last_link)
{
    // Zero words give an empty string, one gives itself; "a", "b", "c" with "et" give "a, b et c".
    if (words.size() < 2)
        return words.join(QString());
    return QStringList(words.mid(0, words.size() - 1)).join(QStringLiteral(", ")) + QLatin1Char(' ') +
           QLatin1String(last_link) + QLatin1Char(' ') + words.last();
}

QStringList command_names()
{
    QStringList names;
    for (int i = 0; i < COMMAND_COUNT; ++i)
        names << QLatin1String(COMMANDS[i].name);
    return names;
}

const CommandRow *command_named(const QString &name)
{
    for (int i = 0; i < COMMAND_COUNT; ++i) {
        if (name == QLatin1String(COMMANDS[i].name))
            return &COMMANDS[i];
    }
    return nullptr;
}

// The first option given that the command does not take, told with the
// commands that take it; empty when the command takes them all.
QString option_not_taken(const QCommandLineParser &parser, const CommandRow &command)
{
    for (const auto &restricted : RESTRICTED_OPTIONS) {
        // Only options the command does not take and that were given go on; the first such returns
        // at once.
        if (command.takes(restricted.first) || !parser.isSet(*restricted.second))
            continue;
        QStringList takers;
        for (int i = 0; i < COMMAND_COUNT; ++i) {
            if (COMMANDS[i].takes(restricted.first))
                takers << QLatin1String(COMMANDS[i].name);
        }
        // names().first() is the long name, e.g. "count"; the commands that take it follow in
        // table order.
        return QString::fromUtf8("--%1 ne s'applique qu'à %2").arg(restricted.second->names().first(),
                                                                   joined(takers, "et"));
    }
    return QString();
}

bool is_serial(const QString &text)
{
    // Built once. The anchors demand exactly 16 hex digits in either case, so 15 or 17 fail.
    static const QRegularExpression sixteen_hex_digits(QStringLiteral("^[0-9A-Fa-f]{16}$"));
    return sixteen_hex_digits.match(text).hasMatch();
}

// How --serial, --path, --all, --station and --count go together, and their
// values; empty *error when they fit.
void parse_units(const QCommandLineParser &parser, CommandRequest *request, QString *error)
{
    const bool serial = parser.isSet(SERIAL_OPTION);
    const bool path = parser.isSet(PATH_OPTION);
    const bool all = parser.isSet(ALL_OPTION);
    const bool station = parser.isSet(STATION_OPTION);
    // Used only in the combination error; when both are given, --all is the one named.
    const char *const every = all ? "--all" : "--station";
    // --count is checked before anything else: "--count 0" reports its bad value even without
    // --station.
    if (parser.isSet(COUNT_OPTION)) {
        bool ok = false;
        request->count = parser.value(COUNT_OPTION).toInt(&ok);
        if (!ok || request->count < 1) {
            *error = QString::fromUtf8("--count attend un nombre d'appareils au-dessus de 0 : %1")
                         .arg(parser.value(COUNT_OPTION));
            return;
        }
        if (!station) {
            *error = QString::fromUtf8("--count ne s'applique qu'à --station");
            return;
        }
    }
    if ((all || station) && (serial || path)) {
        *error = QString::fromUtf8("%1 s'adresse à chaque Kest I : il ne se combine pas avec %2")
                     .arg(every, serial ? "--serial" : "--path");
        return;
    }
    if (all && station) {
        *error = QString::fromUtf8("--all met à jour les Kest I branchés, --station ceux qu'on branche : donnez "
                                   "l'un ou l'autre");
        return;
    }
    if (serial && path) {
        *error = QString::fromUtf8("--serial et --path choisissent tous deux l'appareil : donnez l'un ou l'autre");
        return;
    }
    if (serial && !is_serial(parser.value(SERIAL_OPTION))) {
        *error = QString::fromUtf8("--serial attend 16 chiffres hexadécimaux, comme list les affiche : %1")
                     .arg(parser.value(SERIAL_OPTION));
        return;
    }
    request->all = all;
    request->station = station;
    // The serial is upper-cased so either case matches; the path is kept as typed.
    if (serial)
        request->choice = {DeviceChoice::Kind::Serial, QString(), parser.value(SERIAL_OPTION).toUpper()};
    else if (path)
        request->choice = {DeviceChoice::Kind::Path, parser.value(PATH_OPTION), QString()};
}

// The wait for a device: the command's own, or --wait's.
void parse_wait(const QCommandLineParser &parser, CommandRequest *request, QString *error)
{
    double wait_s = request->command->wait_s;
    if (parser.isSet(WAIT_OPTION)) {
        bool ok = false;
        // The C locale fixes the decimal point as a dot whatever the user's locale: "1.5" parses,
        // "1,5" does not.
        wait_s = QLocale::c().toDouble(parser.value(WAIT_OPTION), &ok);
        // Testing !(wait_s > 0) rather than wait_s <= 0 also rejects NaN, for which every
        // comparison is false.
        if (!ok || !(wait_s > 0) || wait_s > LONGEST_WAIT_S) {
            *error = QString::fromUtf8("--wait attend un nombre de secondes au-dessus de 0, %1 au plus : %2")
                         .arg(LONGEST_WAIT_S)
                         .arg(parser.value(WAIT_OPTION));
            return;
        }
    }
    // Rounded to milliseconds with a floor of 1: 2.5 s gives 2500, and 0.0004 s, rounding to 0, is
    // kept at 1 ms.
    request->wait_ms = qMax(1, qRound(wait_s * 1000));
}

} // namespace

const CommandRow *command_run_at_once(const QStringList &arguments)
{
    // Only the first argument is looked at, so an option placed before the command name means no
    // run-at-once command.
    const CommandRow *command = arguments.size() > 1 ? command_named(arguments[1]) : nullptr;
    return command && command->run_at_once ? command : nullptr;
}

ParseOutcome parse_command_line(const QStringList &arguments, CommandRequest *request, QString *error)
{
    QCommandLineParser parser;
    // Local, since no command restricts it; both -h and --help set it.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({help, YES_OPTION, WAIT_OPTION, JSON_OPTION, SERIAL_OPTION, PATH_OPTION, ALL_OPTION,
                       STATION_OPTION, COUNT_OPTION});

    const bool parsed = parser.parse(arguments);
    // A script that asked for JSON reads its usage error as JSON too.
    request->json = parser.isSet(JSON_OPTION);
    if (!parsed) {
        *error = parse_error(parser);
        return ParseOutcome::UsageError;
    }
    if (parser.isSet(help))
        return ParseOutcome::Help;

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        *error = QString::fromUtf8("il manque la commande : %1").arg(joined(command_names(), "ou"));
        return ParseOutcome::UsageError;
    }
    if (positional.size() > 1) {
        *error = QString::fromUtf8("argument en trop : %1").arg(positional[1]);
        return ParseOutcome::UsageError;
    }
    request->command = command_named(positional[0]);
    if (!request->command) {
        *error = QString::fromUtf8("commande inconnue : %1 (%2)").arg(positional[0], joined(command_names(), "ou"));
        return ParseOutcome::UsageError;
    }
    // A command without a session only runs at once, which reaching here means it was not the
    // first argument.
    if (!request->command->session) {
        *error = QString::fromUtf8("%1 se donne en premier, ses options après").arg(positional[0]);
        return ParseOutcome::UsageError;
    }

    request->yes = parser.isSet(YES_OPTION);
    // request->yes is set before the checks; all, station and choice are set only when parse_units
    // finds no mistake.
    parse_units(parser, request, error);
    if (error->isEmpty())
        *error = option_not_taken(parser, *request->command);
    if (error->isEmpty())
        parse_wait(parser, request, error);
    return error->isEmpty() ? ParseOutcome::Run : ParseOutcome::UsageError;
}

QString help_text()
{
    QString text = QString::fromUtf8(HELP_HEAD);
    QStringList waits;
    for (int i = 0; i < COMMAND_COUNT; ++i) {
        const CommandRow &command = COMMANDS[i];
        // The name is padded to 10 columns after a 2-space indent, so continuation lines of the
        // help are indented 12 spaces to line up.
        text += QStringLiteral("  ") + QString::fromLatin1(command.name).leftJustified(10) +
                QString::fromUtf8(command.help).replace(QLatin1Char('\n'), QStringLiteral("\n            ")) +
                QLatin1Char('\n');
        // Only commands with a session wait for a device, so only they get a default wait listed.
        if (command.session)
            waits << QStringLiteral("%1 : %2").arg(QLatin1String(command.name)).arg(command.wait_s);
    }
    text += QString::fromUtf8(HELP_OPTIONS_HEAD) + waits.join(QStringLiteral(", ")) + QString::fromUtf8(HELP_OPTIONS);
    // arg fills the lowest-numbered placeholder first: the firmware version, then the progress
    // scale.
    return text.arg(version_text(firmware_version)).arg(PROGRESS_FULL_SCALE);
}
