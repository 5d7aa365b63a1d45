#pragma once

// Plugs in the devices the program talks to. Every program entry calls it
// once, before its worker starts: a simulated Kest I when VELANDRIX_SIMULATOR
// is set, real devices otherwise, with the lock between programs that goes
// with them (app/program_lock_file.h). False when VELANDRIX_SIMULATOR names a
// recording to replay that cannot be read (one line on stderr said why); the
// bus is then empty. On Windows it also tells the installer that one of our
// programs runs (app/running_program.h).
bool install_configured_backend();
