#pragma once

// Plugs in the devices the program talks to. Every program entry calls it
// once, before its worker starts: a simulated Kest I when VELANDRIX_SIMULATOR
// is set, real devices otherwise. False when VELANDRIX_SIMULATOR names a
// recording to replay that cannot be read (one line on stderr said why); the
// bus is then empty.
bool install_configured_backend();
