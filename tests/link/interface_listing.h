#pragma once

// The HID interfaces the device-setup services list, read the way a program would.

#include "platform/windows_services.h"

#include <string>
#include <vector>

struct ListedInterface {
    std::u16string path;
    bool active;   // SPINT_ACTIVE: present when the list was built
};

// A fresh device-information list with `flags`, every interface whose detail can be read.
std::vector<ListedInterface> list_interfaces(DWORD flags);

std::vector<std::u16string> paths_of(const std::vector<ListedInterface> &listed);
