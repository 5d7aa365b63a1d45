#pragma once

#include "link/bl_frame.h"
#include "platform/windows_services.h"

#include <QString>

#include <vector>

typedef unsigned short word;

// Finds and opens the first HID interface whose path names VID_04D8&PID_003C and
// whose attributes report vid/pid. Null when none could be opened; GetLastError()
// then tells why: the error of a failed open (ERROR_ACCESS_DENIED or
// ERROR_SHARING_VIOLATION when any open was refused), or ERROR_FILE_NOT_FOUND.
// The caller owns the handle and closes it with CloseHandle.
void *OpenHIDDevice(word vid, word pid);

// Every HID interface whose path names VID_04D8&PID_003C and whose device is
// connected now, in enumeration order, without opening any. Unlike
// OpenHIDDevice's, this list leaves out the interfaces the system keeps of
// devices that are gone; one may still go before it is opened.
std::vector<QString> ListHIDDevices();

// Opens one interface of ListHIDDevices as OpenHIDDevice opens each: null when
// it cannot be opened or its attributes do not report vid/pid; GetLastError()
// then tells why (ERROR_FILE_NOT_FOUND for another device).
void *OpenHIDDevicePath(const QString &path, word vid, word pid);

// An open that the system refused (access rights, another program), as
// opposed to a device that is not there.
inline bool OpenWasRefused(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// Writes one frame and waits at most timeout_ms for the write to finish.
// BL_OK, BL_ERR_TIMEOUT, BL_ERR_ABANDONED or BL_ERR_WAIT.
int Send_velandrix(void *handle, T_BL_FRAME frame, DWORD timeout_ms);

// Send_velandrix, then reads one report within a second timeout_ms. *answer is
// written only on BL_OK; BL_ERR_SEND when the write failed (no read started).
int SendRecv_velandrix(void *handle, T_BL_FRAME frame, T_BL_FRAME *answer, DWORD timeout_ms);

// Lets a stop of the calling thread end the wait for a transfer that the
// system refused at once (the device has gone): nothing will ever complete
// it and no cancel reaches it, so the wait would last its whole time-out.
// Once `event` is set, such a wait ends as a cancelled transfer does
// (BL_ERR_WAIT). Null, the default, waits the time-out out.
void SetTransferStopEvent(HANDLE event);
