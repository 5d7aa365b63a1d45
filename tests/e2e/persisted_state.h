#pragma once

// What a simulated device kept in its state file (VELANDRIX_SIM_STATE) after
// a run of the program, judged against the embedded image and against the
// scenario the device started from.

#include <QString>

namespace e2e {

// The file holds the flash by address first: the image in the application
// area; and the device is signed.
bool holds_installed_image(const QString &state_file, QString *problem);

// Nothing was changed, so nothing needed keeping, or what was kept is the
// scenario's device as it came.
bool kept_as_it_came(const QString &state_file, const QString &scenario, QString *problem);

} // namespace e2e
