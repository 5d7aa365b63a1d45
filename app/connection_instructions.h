#pragma once

// The line the log pane gets when the device goes.
constexpr const char *DISCONNECTED_LINE = "Velandrix déconnecté";

// What the log pane shows before the worker's first line: how to connect and
// wake the device, and the keys that firmware 1.3 and older need. Shared by
// the window and the command line.
constexpr const char *CONNECTION_INSTRUCTIONS[] = {
    "Connecter votre Velandrix par USB.",
    "   et appuyez sur la touche FIRE pour activer l'écran.",
    "",
    "NOTE :",
    "Si votre Velandrix utilise un firmware en version 1.3 et inférieur",
    "   maintenez les touches [+] et [-]",
    "   jusqu'à l'apparition du logo USB.",
};
