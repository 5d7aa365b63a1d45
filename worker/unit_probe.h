#pragma once

#include "link/hid_link.h"

#include <QString>

class DeviceThread;

// How the Kest I is looked for, and the rhythm in which it is asked who it is.
constexpr word KEST_VENDOR_ID = 0x04D8;
constexpr word KEST_PRODUCT_ID = 0x003C;

constexpr DWORD QUERY_TIMEOUT_MS = 1000;
constexpr DWORD POLL_PAUSE_MS = 100;
constexpr DWORD SEARCH_PAUSE_MS = 1000;

// The exchanges a device thread has with the units it looks at: each is held
// by the thread while it lasts, so that a stop from another thread cuts it short.
class UnitProbe
{
public:
    enum class QueryOutcome {
        Answered,   // *answer holds a query answer
        Ignored,    // an answer of another kind; the connection goes on
        Lost,       // no answer: the connection has ended
        Stopped,
    };

    explicit UnitProbe(DeviceThread &thread) : thread(thread) {}

    // Opens one interface of ListHIDDevices and holds it. Null when it did
    // not open; *refused then tells whether the system refused it (a Kest I
    // that is there).
    void *open(const QString &path, bool *refused);
    // Holds a handle opened elsewhere.
    void hold(void *handle);
    // Closes the held handle; last, under the device lock that a stopping thread takes too.
    void close();

    // Sends the query once.
    QueryOutcome query(void *handle, T_BL_FRAME *answer);
    // Sends the query until an answer of the query comes (Answered), the
    // device is lost or the thread is to stop.
    QueryOutcome identify(void *handle, T_BL_FRAME *answer);

    bool stopping() const;
    // False when the thread is to stop.
    bool pause(DWORD milliseconds);

private:
    DeviceThread &thread;
};
