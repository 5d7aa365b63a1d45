#pragma once

#include "worker/device_choice.h"

#include <QString>

struct CommandRow;

// What the command line asks for, once parsed.
struct CommandRequest {
    const CommandRow *command = nullptr;
    bool yes = false;    // update without asking
    bool json = false;
    bool all = false;    // update: every Kest I at once
    bool station = false;   // update: each Kest I as it is plugged in
    int count = 0;          // station: units to update, 0 for no end but Ctrl-C
    int wait_ms = 0;     // how long to wait for the device
    // info and update: the one Kest I unless --serial or --path says which.
    DeviceChoice choice{DeviceChoice::Kind::Only, QString(), QString()};
};
