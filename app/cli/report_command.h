#pragma once

#include <QStringList>

// `report [--out FILE]`: writes the support report (the last runs' logs and
// traffic, list --json, the versions, the udev rule) into one zip and prints
// its path. No device is asked anything but the query, by a `list --json`
// of its own.
class ReportCommand
{
public:
    // The exit code: 0 written, 1 not written, 2 usage error.
    static int run(const QStringList &arguments);

private:
    static QByteArray device_listing();
};
