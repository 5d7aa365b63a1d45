#pragma once

#include "worker/usb_cause.h"
#include "worker/usb_look.h"

#include <vector>

// The causes of the units on USB that HID does not reach, one look at USB at
// a time; no thread, no device. A cause stands once two looks in a row show
// it (a unit being plugged in is on USB a moment before its HID interface),
// and is news once while it stands.
class UsbCauses
{
public:
    // The causes that stand from this look on, and did not before it.
    std::vector<UsbCause> take(const std::vector<UsbUnit> &look);
    // What stood is news again when a look shows it.
    void forget();
    // As of the last look, in the order of the look.
    const std::vector<UsbCause> &standing() const { return confirmed; }

private:
    std::vector<UsbCause> last_look;   // every cause the last look showed
    std::vector<UsbCause> confirmed;
};
