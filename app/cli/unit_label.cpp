/*
 * Builds a unit's label: the serial when the unit shows one, else the path. A unit with no
 * identity gets its path and an empty serial.
 */
#include "app/cli/unit_label.h"

#include "worker/device_identity.h"

UnitLabel UnitLabel::of(const QString &path, const DeviceIdentity *identity)
{
    if (!identity)
        return {path, QString(), false};
    return of(path, identity->serial_text(), identity->has_serial());
}

UnitLabel UnitLabel::of(const QString &path, const QString &serial, bool shows_serial)
{
    return {shows_serial ? serial : path, serial, shows_serial};
}
