#pragma once

// Sits between the bus and a device: records every report the host writes,
// and at one chosen report pulls the cable or silences the device. It reaches
// the reports that the device's own faults cannot single out (the n-th
// report of the same command and address).

#include "expected_update.h"

#include "tests/support/interposed_link.h"

#include <memory>
#include <vector>

namespace e2e {

struct LinkFault {
    enum class Kind { None, Unplug, Mute };
    Kind kind = Kind::None;
    uint8_t command = 0;
    uint32_t address = 0;   // compared for the block commands only
    int occurrence = 1;     // the n-th report with that command (and address)
};

class FaultyLink : public InterposedLink {
public:
    FaultyLink(std::shared_ptr<platform::HidBackend> device, LinkFault fault);

    // What the host wrote, refused writes included, in order.
    std::vector<Report> written_reports() const;

    struct Shared;

protected:
    std::unique_ptr<platform::HidConnection> interpose(std::unique_ptr<platform::HidConnection> connection) override;

private:
    std::shared_ptr<Shared> shared;
};

} // namespace e2e
