#include "app/cli/command_line.h"

#include "firmware/firmware_image.h"
#include "worker/progress_scale.h"
#include "worker/version_word.h"

#include <QCommandLineParser>
#include <QLocale>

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

Options :
  --yes       update sans question (obligatoire sans terminal)
  --wait S    attendre le Kest I au plus S secondes (list : 2, info : 10, update : 60)
  --json      un objet JSON par ligne : {"log": ...}, {"progress": N, "of": %2},
              enfin {"result": ...} (updated, up-to-date, identified, listed, not-supported,
              failed, no-device, interrupted)
  -h, --help  cette aide

Le journal de la fenêtre s'affiche sur la sortie standard, la progression sur la sortie
d'erreur quand c'est un terminal. Ctrl-C arrête proprement ; relancer update termine.
Codes de sortie : 0 mis à jour ou déjà à jour ; 1 échec de la mise à jour ; 2 erreur
d'usage ; 3 aucun Kest I dans le délai ; 4 firmware plus récent, autre appareil ou
bootloader non supporté ; 5 interrompu.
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

} // namespace

ParseOutcome parse_command_line(const QStringList &arguments, CommandRequest *request, QString *error)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption yes(QStringLiteral("yes"));
    const QCommandLineOption wait(QStringLiteral("wait"), QString(), QStringLiteral("S"));
    const QCommandLineOption json(QStringLiteral("json"));
    parser.addOptions({help, yes, wait, json});

    if (!parser.parse(arguments)) {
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
    request->json = parser.isSet(json);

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
