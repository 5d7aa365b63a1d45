#include "app/running_program.h"

#include <windows.h>

void announce_running_program()
{
    // In the global namespace, so that an installer run by another user sees
    // it too; never owned, only held open until the process ends. When it
    // cannot be made (another user's program made it first, with rights of
    // its own), the installer already sees that one.
    CreateMutexW(nullptr, FALSE, L"Global\\VelandrixUpdaterRunning");
}
