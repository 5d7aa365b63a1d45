#pragma once

#include <QString>

// Where the lock between our programs lives, for the devices that the
// program's entry plugs in: VELANDRIX_LOCK_FILE when set; for simulated
// devices, beside the state they keep in VELANDRIX_SIM_STATE (programs that
// share a state share the unit), and none when they keep none (each process
// has devices of its own); for real devices, the host's. Empty: none.
QString program_lock_file(bool simulated_devices);

// Gives the program's claims that lock, if any.
void install_program_lock(bool simulated_devices);
