#pragma once

#include "link/bl_frame.h"

#include <cstdint>

class QCommUsb;

// The steps of the update sequence on the device at `handle`, called in the
// sequence's order, each with its own lines and progress. One request frame
// serves every step: each sets only its own fields, and the rest travels on
// as the previous step left it. A step is false when the run is over: it
// failed, and its line went to the log pane, or the worker is stopping, and
// no line goes anywhere.
class UpdateSteps {
public:
    UpdateSteps(QCommUsb &worker, void *handle) : worker(worker), handle(handle) {}

    bool erase();
    // Only the first block of the area is read back for blankness.
    bool check_blank();
    // Block by block, with the progress of each.
    bool write();
    bool close_write();
    // Every block read back and compared with the image, with the progress of each.
    bool verify();
    bool sign();
    // The device restarts at once: a lost answer is no failure.
    bool restart();

private:
    void set_block(uint8_t command, uint32_t address);
    // `step` on every block of the area in order, each followed by its progress.
    template <typename Step>
    bool each_block(int progress_offset, Step step);
    // Sends the request frame as it stands, and reads the answer into `answer`
    // when one is given. On a failure `failure`, a format that may print the
    // block's `address`, goes to the log pane.
    bool exchange(T_BL_FRAME *answer, const char *failure, uint32_t address = 0);
    bool fail(const char *failure, uint32_t address = 0);

    QCommUsb &worker;
    void *const handle;
    T_BL_FRAME request{};
    T_BL_FRAME blank_answer{};
    T_BL_FRAME verify_answer{};
};
