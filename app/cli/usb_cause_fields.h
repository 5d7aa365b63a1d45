#pragma once

#include "worker/usb_cause.h"

#include <QJsonObject>

// A cause as the JSON output carries it: "cause" (its name), the unit's
// "location", and "driver" (null for none) or "problem" where they apply.
QJsonObject usb_cause_fields(const UsbCause &cause);
