#pragma once

#include "worker/usb_cause.h"
#include "worker/usb_look.h"

#include <vector>

// The causes of the units on USB that HID does not reach, one look at USB at
// a time; no thread, no device. A cause stands once enough looks in a row
// show it (a unit being plugged in is on USB a moment before its HID
// interface), and is news once while it stands.
class UsbCauses
{
public:
    static constexpr int LOOKS_TO_STAND = 2;

    // The causes that stand from this look on, and did not before it.
    std::vector<UsbCause> take(const std::vector<UsbUnit> &look, int looks_to_stand = LOOKS_TO_STAND);
    // What stood is news again when looks show it.
    void forget();
    // As of the last look, in the order of the look.
    const std::vector<UsbCause> &standing() const { return confirmed; }

private:
    struct Shown {
        UsbCause cause;
        int looks;   // in a row, this one included
    };

    std::vector<Shown> last_look;
    std::vector<UsbCause> confirmed;
};
