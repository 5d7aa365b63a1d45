#pragma once

#include "worker/usb_look.h"

#include <QString>

#include <optional>

// What Windows records of one device node whose hardware id is the Kest I's.
struct DevnodeRecord {
    QString location;           // its location information, else its instance id
    QString service;            // the driver service bound to it; empty: none
    unsigned long status = 0;   // CM_Get_DevNode_Status's DN_ flags
    unsigned long problem = 0;  // its CM_PROB_ code, when DN_HAS_PROBLEM is set
};

// Windows' DN_HAS_PROBLEM.
constexpr unsigned long DEVNODE_HAS_PROBLEM = 0x00000400;

// The unit the node is; none for the parent node of a composite device, whose
// interfaces are nodes of their own with the same hardware id.
std::optional<UsbUnit> usb_unit_of(const DevnodeRecord &record);
