#pragma once

// The lines the window's log pane shows on the common roads, as the command
// prints them, and checks of its JSON output.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace cli {

QString detected(const char *firmware);   // "Velandrix Kest I rev2 détecté (firmware v<firmware>)"
extern const char *const kInvitation;
extern const char *const kStarting;      // what update --yes prints in the invitation's place
extern const char *const kUnfinished;    // after the invitation, for a unit without firmware
extern const char *const kDisconnected;
extern const char *const kUpToDate;
extern const char *const kSerial;        // the simulator's default serial number
extern const char *const kInaccessible;  // a device listed but refused its open, on Linux
extern const char *const kHeldByAnother; // a device that another program of ours holds

// What update shows first, as the window does before the worker's first line.
QStringList connection_instructions();

// From the invitation: the whole update, the restart and the device up to date.
QStringList update_then_up_to_date();

// The window's lines as update --yes prints them as text: a terminal has no
// UPDATE to click, so the start of the update stands for the invitation.
QStringList as_text_with_yes(QStringList window_lines);

// Every object is one of {"log": text}, {"progress": N, "of": 32768},
// {"device": {...}} (list's with "unit" beside it), list's {"usb": {...}, "unit": its location}
// and {"result": name} ("no-device" with its "cause" and what goes with it), and the result
// comes once, last. *problem says what is not so.
bool well_formed(const QList<QJsonObject> &objects, QString *problem);
// The "device" record of info and list for a unit of type 0x4D31, bootloader 1.3.
QJsonObject json_identification(const char *mode, const char *firmware, int revision, const char *serial);
// The trace file holds written reports, every one of them a query.
bool only_queries_written(const QString &trace_file, QString *problem);
QList<int> json_progress(const QList<QJsonObject> &objects);
// `arguments` (--json among them) against the simulated `bench`: a run that
// ends by itself with exit 0 and `count` well-formed objects, which *objects
// then holds. The test has failed otherwise, saying why.
void run_in_json(const QStringList &arguments, const QString &bench, int count, QList<QJsonObject> *objects);
QString json_result(const QList<QJsonObject> &objects);

} // namespace cli
