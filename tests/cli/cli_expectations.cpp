/*
 * Builds the log lines the tests expect from the command and checks its JSON output. Shared UTF-8
 * constants are combined into whole expected logs, with the same lines the window shows and a text
 * form for update --yes. run_in_json runs the command through run_cli, parses each output line
 * with json_objects, and passes the objects to well_formed. json_progress and json_result read
 * from those checked objects. only_queries_written reads a HID trace file and requires every
 * written report to be a query.
 */
#include "cli_expectations.h"

#include "cli_process.h"

#include "tests/e2e/expected_update.h"
#include "tests/e2e/traffic_checks.h"
#include "tests/e2e/traffic_trace.h"

#include <QtTest>

#include <algorithm>

namespace cli {

namespace {

// The value every progress object must carry in its "of" key. 0x8000 is 32768, so a progress of
// 16384 stands for half the transfer.
constexpr int kProgressScale = 0x8000;

// Sorted, comma-joined keys name an object's shape whatever order the JSON gave them in. Both
// {"progress":5,"of":32768} and {"of":32768,"progress":5} give "of,progress", the form well_formed
// compares against.
QString shape_of(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys.join(QLatin1Char(','));
}

} // namespace

// These are plain char strings with accented letters, so each use turns them into a QString with
// fromUtf8. Comparisons are of whole lines, so each must equal the printed line exactly.
const char *const kInvitation = "Cliquez sur UPDATE pour installer la mise à jour du firmware v1.4";
const char *const kStarting = "La mise à jour du firmware v1.4 commence";
const char *const kUnfinished =
    "Aucun firmware sur ce Velandrix : une mise à jour précédente ne s'est pas terminée, celle-ci la termine";
const char *const kDisconnected = "Velandrix déconnecté";
const char *const kHeldByAnother = "Velandrix détecté mais inaccessible (utilisé par un autre programme ?)";
const char *const kUpToDate = "Votre Velandrix est à jour";
const char *const kSerial = "Numéro de série : 4B45535400000001";
const char *const kInaccessible =
    "Velandrix détecté mais inaccessible : vérifiez les droits d'accès (règle udev, voir guide-utilisateur.html)";

// QJsonObject keeps its keys sorted, so the order written here does not matter when compared.
// Bootloader and type are fixed; only mode, firmware, revision and serial vary.
QJsonObject json_identification(const char *mode, const char *firmware, int revision, const char *serial)
{
    return {{QStringLiteral("mode"), QLatin1String(mode)},
            {QStringLiteral("bootloader"), QStringLiteral("1.3")},
            {QStringLiteral("firmware"), QLatin1String(firmware)},
            {QStringLiteral("type"), QStringLiteral("0x4D31")},
            {QStringLiteral("revision"), revision},
            {QStringLiteral("serial"), QLatin1String(serial)}};
}

bool only_queries_written(const QString &trace_file, QString *problem)
{
    // read_trace reports a failed read only through *problem, so the caller's string must come in
    // empty. Any text already there is taken as a read failure.
    const std::vector<e2e::Report> written = e2e::written_reports(e2e::read_trace(trace_file, problem));
    if (!problem->isEmpty())
        return false;
    // An empty trace fails as well, so a run that never wrote to the device cannot pass as one
    // that only queried.
    if (written.empty()) {
        *problem = QStringLiteral("nothing was written");
        return false;
    }
    for (const e2e::Report &report : written) {
        // Byte 1 of each report holds the code compared with e2e::kQuery. The first report that
        // differs is named in hex.
        if (report[1] != e2e::kQuery) {
            *problem = QStringLiteral("written beside the queries: ") + e2e::hex_report(report);
            return false;
        }
    }
    return true;
}

// Only the firmware version varies. detected("1.4") is the line that follows the restart in
// update_then_up_to_date.
QString detected(const char *firmware)
{
    return QString::fromUtf8("Velandrix Kest I rev2 détecté (firmware v%1)").arg(QString::fromUtf8(firmware));
}

QStringList connection_instructions()
{
    // The empty QString is the blank line between the instructions and the note.
    return {QString::fromUtf8("Connecter votre Velandrix par USB."),
            QString::fromUtf8("   et appuyez sur la touche FIRE pour activer l'écran."),
            QString(),
            QString::fromUtf8("NOTE :"),
            QString::fromUtf8("Si votre Velandrix utilise un firmware en version 1.3 et inférieur"),
            QString::fromUtf8("   maintenez les touches [+] et [-]"),
            QString::fromUtf8("   jusqu'à l'apparition du logo USB.")};
}

QStringList update_then_up_to_date()
{
    // Follows a full update in order: the invitation, the update's own lines from
    // e2e::expected_log for a run that reaches its end, then the unit leaving the bus and
    // returning with firmware 1.4, its serial and the up-to-date line.
    return QStringList{QString::fromUtf8(kInvitation)} + e2e::expected_log(e2e::RunEnd{}) +
           QStringList{QString::fromUtf8(kDisconnected), detected("1.4"), QString::fromUtf8(kSerial),
                       QString::fromUtf8(kUpToDate)};
}

QStringList as_text_with_yes(QStringList window_lines)
{
    // The list is taken by value, so the caller's copy is left untouched. Every line equal to the
    // invitation is swapped; a list without one comes back unchanged.
    std::replace(window_lines.begin(), window_lines.end(), QString::fromUtf8(kInvitation), QString::fromUtf8(kStarting));
    return window_lines;
}

bool well_formed(const QList<QJsonObject> &objects, QString *problem)
{
    for (int i = 0; i < objects.size(); ++i) {
        const QJsonObject &object = objects[i];
        const QString shape = shape_of(object);
        bool fits = false;
        // An object's shape picks its test. The unit,usb shape needs unit to equal the location
        // inside usb. The result branch, and the no-device branch, pass only at the last index, so
        // a result anywhere else fails. The no-device branch matches on the value, not the shape,
        // so it may carry other keys beside result and cause.
        if (shape == QLatin1String("log"))
            fits = object.value(QStringLiteral("log")).isString();
        else if (shape == QLatin1String("of,progress"))
            fits = object.value(QStringLiteral("of")).toInt() == kProgressScale &&
                   object.value(QStringLiteral("progress")).isDouble();
        else if (shape == QLatin1String("device"))
            fits = object.value(QStringLiteral("device")).isObject();
        else if (shape == QLatin1String("device,unit"))   // list's, labelled
            fits = object.value(QStringLiteral("device")).isObject() &&
                   !object.value(QStringLiteral("unit")).toString().isEmpty();
        else if (shape == QLatin1String("unit,usb"))   // list's Kest I on USB without a HID interface
            fits = object.value(QStringLiteral("usb")).isObject() &&
                   object.value(QStringLiteral("unit")) == object.value(QStringLiteral("usb")).toObject().value("location");
        else if (shape == QLatin1String("result"))
            fits = object.value(QStringLiteral("result")).isString() && i == objects.size() - 1;
        else if (object.value(QStringLiteral("result")) == QLatin1String("no-device"))   // with what USB showed
            fits = object.value(QStringLiteral("cause")).isString() && i == objects.size() - 1;
        // The index counts from zero. A bad third object of five gives "object 2 of 5 has keys …".
        if (!fits) {
            *problem = QStringLiteral("object %1 of %2 has keys %3").arg(i).arg(objects.size()).arg(shape);
            return false;
        }
    }
    // The loop alone would pass an empty list, or one whose last object is no result; this check
    // rejects both.
    if (objects.isEmpty() || !objects.last().contains(QStringLiteral("result"))) {
        *problem = QStringLiteral("no result last");
        return false;
    }
    return true;
}

QList<int> json_progress(const QList<QJsonObject> &objects)
{
    QList<int> values;
    // Progress values are kept in output order; objects without the key are skipped.
    for (const QJsonObject &object : objects) {
        if (object.contains(QStringLiteral("progress")))
            values << object.value(QStringLiteral("progress")).toInt();
    }
    return values;
}

QString json_result(const QList<QJsonObject> &objects)
{
    // Empty when there are no objects or the last one has no result. run_in_json has already
    // required a result last.
    return objects.isEmpty() ? QString() : objects.last().value(QStringLiteral("result")).toString();
}

void run_in_json(const QStringList &arguments, const QString &bench, int count, QList<QJsonObject> *objects)
{
    // A failing QVERIFY or QCOMPARE returns from this function only and marks the test failed.
    // *objects is then left unset, or as parsed so far.
    const Run run = run_cli(arguments, {bench});
    // Standard error is added to the message, so a failed run shows what the command complained
    // of.
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem + run.errors));
    QCOMPARE(run.exit_code, 0);
    QString problem;
    *objects = json_objects(run.lines, &problem);
    QVERIFY2(well_formed(*objects, &problem), qPrintable(problem));
    QCOMPARE(objects->size(), count);
}

} // namespace cli
