#include "worker/qcommusb.h"

#include "worker/update_steps.h"

namespace {

constexpr int PROGRESS_DONE = 0x10000;
constexpr int PROGRESS_FAILED = 0;

} // namespace

void QCommUsb::update_trigger(void *handle, bool offered)
{
    if (update_request == 0)
        return;
    // Only a device this connection found ready (in update mode and older)
    // may be erased; a request on any other connection is dropped.
    if (offered) {
        const int result = velandrix_update(handle);
        if (stopping())
            return;
        emit signal_progress_change(result == 0 ? PROGRESS_DONE : PROGRESS_FAILED);
        emit signal_outcome(result == 0 ? UPDATE_OUTCOME_UPDATED : UPDATE_OUTCOME_FAILED);
    }
    update_request = 0;
}

int QCommUsb::velandrix_update(void *handle)
{
    if (standin_refused(handle))
        return -1;
    UpdateSteps steps(*this, handle);
    const bool updated = steps.erase() && steps.check_blank() && steps.write() && steps.close_write() &&
                         steps.verify() && steps.sign() && steps.restart();
    return updated ? 0 : -1;
}
