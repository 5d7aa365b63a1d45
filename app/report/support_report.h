#pragma once

#include <QByteArray>
#include <QString>

// The file a user sends to support after a failed update: one zip holding the
// logs and traffic of the last runs (logs/), the versions (versions.txt), the
// devices as `velandrix-cli list --json` shows them (devices.json, when
// given), the USB devices with the Kest I's ids as the system describes them
// (usb.txt) and, on Linux, whether the udev rule is installed (udev.txt); the
// user's and the host's names replaced by placeholders in every file.
class SupportReport
{
public:
    // velandrix-report-<date and time>.zip
    static QString default_file_name();

    // program: the one that writes the report, for versions.txt.
    // device_listing: list --json's output; none when null.
    static bool write(const QString &path, const QString &program, const QByteArray &device_listing, QString *error);

private:
    static QByteArray udev_rule_state();
    static QByteArray usb_state();
};
