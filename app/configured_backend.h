#pragma once

// Plugs in the devices the program talks to. Every program entry calls it
// once, before its worker starts: a simulated Kest I when VELANDRIX_SIMULATOR
// is set, real devices otherwise.
void install_configured_backend();
