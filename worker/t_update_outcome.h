#pragma once

#include <QMetaType>

#include <cstdint>

// Where the road ended on one connection, or stopped to wait for the user,
// for a caller without a log pane to read (the command line); the window has
// the log lines, and uses it for its run log and to tell screen readers
// which line ended the road.
enum T_UPDATE_OUTCOME : int32_t {
    UPDATE_OUTCOME_OTHER_DEVICE = 0,               // the same USB ids, not a Kest I
    UPDATE_OUTCOME_BOOTLOADER_NOT_SUPPORTED = 1,
    UPDATE_OUTCOME_UP_TO_DATE = 2,                 // it runs the embedded version
    UPDATE_OUTCOME_NEWER = 3,                      // it runs a newer one; logged as up to date
    UPDATE_OUTCOME_UPDATED = 4,                    // the update sequence reached the restart
    UPDATE_OUTCOME_FAILED = 5,                     // the sequence stopped; the device stays in update mode
    UPDATE_OUTCOME_STANDIN_REFUSED = 6,            // older, but real: the stand-in image is not sent to it
    UPDATE_OUTCOME_OFFERED = 7,                    // ready; the invitation is the next line; the update waits for update_request
};
static_assert(sizeof(T_UPDATE_OUTCOME) == 4, "the outcome travels as a 4-byte enumeration");

Q_DECLARE_METATYPE(T_UPDATE_OUTCOME)
