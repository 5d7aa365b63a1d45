/*
 * Builds the JSON fields for one USB cause: its name always, the location when known, then only
 * the field its kind uses. That is a driver (JSON null when empty) for NoHidInterface, or the
 * numeric problem for Stopped and Disabled.
 */
#include "app/cli/usb_cause_fields.h"

#include <QJsonValue>

QJsonObject usb_cause_fields(const UsbCause &cause)
{
    QJsonObject fields{{QStringLiteral("cause"), usb_cause_name(cause.kind)}};
    if (!cause.location.isEmpty())
        fields.insert(QStringLiteral("location"), cause.location);
    switch (cause.kind) {
    case UsbCause::Kind::NoHidInterface:
        fields.insert(QStringLiteral("driver"), cause.driver.isEmpty() ? QJsonValue() : QJsonValue(cause.driver));
        break;
    case UsbCause::Kind::Stopped:
    case UsbCause::Kind::Disabled:
        fields.insert(QStringLiteral("problem"), static_cast<int>(cause.problem));
        break;
    case UsbCause::Kind::NotOnUsb:
    case UsbCause::Kind::Unsteady:
        break;
    }
    return fields;
}
