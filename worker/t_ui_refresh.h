#pragma once

#include <QMetaType>

#include <cstdint>

// What the worker tells the window about the device connection. The fixed
// 32-bit type makes every value a valid status, so an unknown one can be
// received and ignored.
enum T_UI_REFRESH : int32_t {
    UI_REFRESH_READY = 0,          // in update mode and older than the embedded firmware
    UI_REFRESH_DISCONNECTED = 1,   // the connection has ended
};
static_assert(sizeof(T_UI_REFRESH) == 4, "the status travels as a 4-byte enumeration");

Q_DECLARE_METATYPE(T_UI_REFRESH)
