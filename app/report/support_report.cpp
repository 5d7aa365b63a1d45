/*
 * Builds a support zip: the versions, the optional device listing, the USB state and, off Windows,
 * the udev state, then every .log and .trace file of the log folder in name order. Every entry
 * except udev.txt passes through this machine's redaction, and the log file names do too. After
 * the first failed entry no further entry is attempted; on any failure the partial zip is deleted
 * and the error is given in French.
 */
#include "app/report/support_report.h"

#include "app/log/log_folder.h"
#include "app/log/run_head.h"
#include "app/report/redaction.h"
#include "app/report/system_error_text.h"
#include "app/report/zip_archive.h"
#include "worker/usb_cause.h"
#include "worker/usb_look.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

QString SupportReport::default_file_name()
{
    // Local time to the second, so two reports made within one second get the same name.
    return QStringLiteral("velandrix-report-%1.zip")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
}

QByteArray SupportReport::udev_rule_state()
{
    const QString rule = QStringLiteral("70-velandrix-kest.rules");
    // The folders are tried in this order, and the first one that holds the rule is named.
    for (const char *folder : {"/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        const QString path = QString::fromLatin1(folder) + QLatin1Char('/') + rule;
        if (QFileInfo::exists(path))
            return "udev rule installed: " + path.toUtf8() + '\n';
    }
    return "udev rule not installed (" + rule.toUtf8() + " is in none of /etc/udev/rules.d, /usr/lib/udev/rules.d, "
           "/lib/udev/rules.d)\n";
}

QByteArray SupportReport::usb_state()
{
    QByteArray text = "USB devices with the Kest I's ids (04D8:003C), as the system describes them:\n";
    const std::vector<UsbUnit> units = look_at_usb();
    if (units.empty())
        text += "none\n";
    for (const UsbUnit &unit : units) {
        text += unit.location.toUtf8() + ": ";
        const std::optional<UsbCause> cause = cause_of(unit);
        // When no cause is found, the interface is reported present; otherwise the cause is given,
        // followed by the driver and the problem code when they are set.
        if (!cause) {
            text += "HID interface present\n";
            continue;
        }
        text += usb_cause_name(cause->kind).toUtf8();
        if (!unit.driver.isEmpty())
            text += ", driver " + unit.driver.toUtf8();
        if (unit.problem != 0)
            text += ", problem code " + QByteArray::number(unit.problem);
        text += '\n';
    }
    return text;
}

bool SupportReport::write(const QString &path, const QString &program, const QByteArray &device_listing,
                          QString *error)
{
    const Redaction redaction = Redaction::of_this_machine();
    const QDateTime now = QDateTime::currentDateTime();
    ZipArchive zip(path);
    if (!zip.is_open()) {
        *error = system_error_in_french(zip.error());
        return false;
    }
    bool written = zip.add(QStringLiteral("versions.txt"),
                           redaction.apply((run_head(program).join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()), now);
    if (!device_listing.isNull())
        written = written && zip.add(QStringLiteral("devices.json"), redaction.apply(device_listing), now);
    written = written && zip.add(QStringLiteral("usb.txt"), redaction.apply(usb_state()), now);
#ifndef _WIN32
    written = written && zip.add(QStringLiteral("udev.txt"), udev_rule_state(), now);
#endif
    const QDir logs(log_folder());
    for (const QFileInfo &file :
         logs.entryInfoList({QStringLiteral("*.log"), QStringLiteral("*.trace")}, QDir::Files, QDir::Name)) {
        QFile contents(file.filePath());
        // Once a step has failed, the remaining files are skipped; a log that cannot be opened is
        // left out without failing the report.
        if (!written || !contents.open(QIODevice::ReadOnly))
            continue;
        written = zip.add(QStringLiteral("logs/") + QString::fromUtf8(redaction.apply(file.fileName().toUtf8())),
                          redaction.apply(contents.readAll()), file.lastModified());
    }
    // close() runs even after a failed entry because it is tested first; the zip's own error text
    // is used when it has one, else a generic message.
    if (!zip.close() || !written) {
        *error = zip.error().isEmpty() ? QString::fromUtf8("le zip n'a pas pu être terminé")
                                       : system_error_in_french(zip.error());
        QFile::remove(path);
        return false;
    }
    return true;
}
