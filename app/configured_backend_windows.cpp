#include "app/configured_backend.h"

// The SDK's own HID services reach the devices: nothing to plug in.
void install_configured_backend() {}
