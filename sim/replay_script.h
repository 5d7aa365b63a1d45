#pragma once

// The device of a recorded run: each report written to it is held against
// the recording and answered as the recorded device answered. Idle queries
// may come more or fewer times than recorded: one answered as the query
// before it was is skipped, or answered again. At the first report that
// differs otherwise, one line on stderr names it with what was recorded and
// what was sent, and the device answers nothing from then on.

#include "sim/recorded_traffic.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

class ReplayScript {
public:
    using Frame = std::array<uint8_t, 64>;

    explicit ReplayScript(const std::vector<RecordedReport> &recording);

    // The answer to a written report (slot byte, then the frame), if the
    // recorded device gave one.
    std::optional<Frame> answer(const std::array<uint8_t, 65> &sent);
    bool muted() const { return mute; }

private:
    struct Exchange {
        RecordedReport written;
        std::optional<Frame> answer;   // the first report read after it
    };

    bool is_query(const std::array<uint8_t, 65> &report) const;
    // A recorded query that left the device as the query before it had.
    bool is_idle_query(const Exchange &exchange) const;
    std::optional<Frame> take(size_t at);
    // expected: the recorded exchange the report was held against.
    void differs(const std::array<uint8_t, 65> &sent, size_t expected);

    std::vector<Exchange> exchanges;
    size_t next = 0;
    unsigned sent_count = 0;
    std::optional<Frame> last_query_answer;
    std::array<uint8_t, 65> last_query{};
    bool mute = false;
};

} // namespace sim
