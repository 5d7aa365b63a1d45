#pragma once

#include "worker/usb_cause.h"

#include <QString>

// The log pane's line for a cause: what the system shows, and what to do.
QString usb_cause_line(const UsbCause &cause);
