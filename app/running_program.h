#pragma once

// Windows: tells the installer and the uninstaller that one of our programs
// runs, for as long as it runs, so that they refuse to replace or remove its
// files meanwhile (packaging/program-running.nsh tests the same name). The
// system lets go of the name when the program ends, however it ends.
void announce_running_program();
