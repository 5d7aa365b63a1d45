#pragma once

#include "link/hid_link.h"

// How the Kest I is looked for, and the rhythm in which it is asked who it is.
constexpr word KEST_VENDOR_ID = 0x04D8;
constexpr word KEST_PRODUCT_ID = 0x003C;

constexpr DWORD QUERY_TIMEOUT_MS = 1000;
constexpr DWORD POLL_PAUSE_MS = 100;
constexpr DWORD SEARCH_PAUSE_MS = 1000;
