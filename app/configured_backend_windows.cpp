#include "app/configured_backend.h"

#include "app/program_lock_file.h"
#include "app/running_program.h"
#include "platform/standin_permission.h"

#include <cstdlib>
#include <cstring>

// The SDK's own HID services reach the devices: nothing to plug in. For
// devices faked below Windows (Wine on umockdev's hidraw nodes) only, a build
// with the stand-in image may be told that it may update them.
bool install_configured_backend()
{
    announce_running_program();
    install_program_lock(false);
    const char *standin_on_fakes = std::getenv("VELANDRIX_STANDIN_ON_HIDAPI");
    if (standin_on_fakes && std::strcmp(standin_on_fakes, "1") == 0)
        platform::permit_standin_on_every_device();
    return true;
}
