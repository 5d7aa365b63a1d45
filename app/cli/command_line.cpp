#include "app/cli/command_line.h"

#include "firmware/firmware_image.h"
#include "worker/progress_scale.h"
#include "worker/version_word.h"

#include <QCommandLineParser>
#include <QLocale>
#include <QRegularExpression>

namespace {

constexpr double INFO_WAIT_S = 10;
constexpr double LIST_WAIT_S = 2;
constexpr double UPDATE_WAIT_S = 60;
// A day; the wait is kept in milliseconds in an int.
constexpr double LONGEST_WAIT_S = 86400;

const char *const HELP = R"(Usage : velandrix-cli <commande> [options]
Met à jour le firmware d'un Velandrix Kest I par USB, sans fenêtre.

Commandes :
  list      affiche chaque Kest I branché, une ligne chacun : chemin, mode:, bootloader:,
            firmware:, type:, revision:, serial: ; ne leur envoie que la requête d'identification
  info      attend un Kest I, l'identifie et affiche mode:, bootloader:, firmware:, type:,
            revision:, serial: ; ne lui envoie que la requête d'identification
  update    identifie le Kest I, le passe en mode de mise à jour, demande confirmation,
            installe le firmware v%1 et attend qu'il redémarre à jour
  report    écrit un rapport pour le support (les journaux et le trafic des dernières
            exécutions, list --json, les versions) dans un zip : --out FICHIER, par défaut
            velandrix-report-<date>.zip ici ; affiche son chemin

Options :
  --yes         update sans question (obligatoire sans terminal)
  --wait S      attendre le Kest I au plus S secondes (list : 2, info : 10, update : 60)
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
    if (!unknown.isEmpty()) {
        const QString &name = unknown.first();
        return QString::fromUtf8("option inconnue : %1%2").arg(name.size() > 1 ? "--" : "-", name);
    }
    return parser.errorText();
}

const QCommandLineOption SERIAL_OPTION(QStringLiteral("serial"), QString(), QStringLiteral("HEX"));
const QCommandLineOption PATH_OPTION(QStringLiteral("path"), QString(), QStringLiteral("P"));
const QCommandLineOption ALL_OPTION(QStringLiteral("all"));
const QCommandLineOption STATION_OPTION(QStringLiteral("station"));
const QCommandLineOption COUNT_OPTION(QStringLiteral("count"), QString(), QStringLiteral("N"));

bool is_serial(const QString &text)
{
    static const QRegularExpression sixteen_hex_digits(QStringLiteral("^[0-9A-Fa-f]{16}$"));
    return sixteen_hex_digits.match(text).hasMatch();
}

// Which units the command addresses: --serial, --path, --all or --station
// (and its --count); empty *error when the options fit.
void parse_units(const QCommandLineParser &parser, CommandRequest *request, QString *error)
{
    const bool serial = parser.isSet(SERIAL_OPTION);
    const bool path = parser.isSet(PATH_OPTION);
    const bool all = parser.isSet(ALL_OPTION);
    const bool station = parser.isSet(STATION_OPTION);
    const char *const every = all ? "--all" : "--station";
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
    if ((serial || path) && request->command == CommandRequest::Command::List) {
        *error = QString::fromUtf8("%1 ne s'applique qu'à info et update").arg(serial ? "--serial" : "--path");
        return;
    }
    if ((all || station) && request->command != CommandRequest::Command::Update) {
        *error = QString::fromUtf8("%1 ne s'applique qu'à update").arg(every);
        return;
    }
    request->all = all;
    request->station = station;
    if (serial)
        request->choice = {DeviceChoice::Kind::Serial, QString(), parser.value(SERIAL_OPTION).toUpper()};
    else if (path)
        request->choice = {DeviceChoice::Kind::Path, parser.value(PATH_OPTION), QString()};
}

} // namespace

ParseOutcome parse_command_line(const QStringList &arguments, CommandRequest *request, QString *error)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption yes(QStringLiteral("yes"));
    const QCommandLineOption wait(QStringLiteral("wait"), QString(), QStringLiteral("S"));
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOptions({help, yes, wait, json, SERIAL_OPTION, PATH_OPTION, ALL_OPTION, STATION_OPTION, COUNT_OPTION});

    const bool parsed = parser.parse(arguments);
    // Known even on a usage error, which a script reading JSON is told of too.
    request->json = parser.isSet(json);
    if (!parsed) {
        *error = parse_error(parser);
        return ParseOutcome::UsageError;
    }
    if (parser.isSet(help))
        return ParseOutcome::Help;

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        *error = QString::fromUtf8("il manque la commande : list, info ou update");
        return ParseOutcome::UsageError;
    }
    if (positional.size() > 1) {
        *error = QString::fromUtf8("argument en trop : %1").arg(positional[1]);
        return ParseOutcome::UsageError;
    }
    if (positional[0] == QLatin1String("info")) {
        request->command = CommandRequest::Command::Info;
    } else if (positional[0] == QLatin1String("update")) {
        request->command = CommandRequest::Command::Update;
    } else if (positional[0] == QLatin1String("list")) {
        request->command = CommandRequest::Command::List;
    } else {
        *error = QString::fromUtf8("commande inconnue : %1 (list, info ou update)").arg(positional[0]);
        return ParseOutcome::UsageError;
    }

    request->yes = parser.isSet(yes);
    if (request->yes && request->command != CommandRequest::Command::Update) {
        *error = QString::fromUtf8("--yes ne s'applique qu'à update");
        return ParseOutcome::UsageError;
    }
    parse_units(parser, request, error);
    if (!error->isEmpty())
        return ParseOutcome::UsageError;

    double wait_s = request->command == CommandRequest::Command::Info   ? INFO_WAIT_S
                    : request->command == CommandRequest::Command::List ? LIST_WAIT_S
                                                                        : UPDATE_WAIT_S;
    if (parser.isSet(wait)) {
        bool ok = false;
        wait_s = QLocale::c().toDouble(parser.value(wait), &ok);
        if (!ok || !(wait_s > 0) || wait_s > LONGEST_WAIT_S) {
            *error = QString::fromUtf8("--wait attend un nombre de secondes au-dessus de 0, %1 au plus : %2")
                         .arg(LONGEST_WAIT_S)
                         .arg(parser.value(wait));
            return ParseOutcome::UsageError;
        }
    }
    request->wait_ms = qMax(1, qRound(wait_s * 1000));
    return ParseOutcome::Run;
}

QString help_text()
{
    return QString::fromUtf8(HELP)
        .arg(version_text(firmware_version))
        .arg(PROGRESS_FULL_SCALE);
}
