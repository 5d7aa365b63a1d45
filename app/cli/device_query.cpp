#include "app/cli/device_query.h"

DeviceQuery::~DeviceQuery()
{
    stop();
}

void DeviceQuery::run()
{
    while (void *handle = open_device()) {
        T_BL_FRAME answer{};
        QueryOutcome outcome;
        do {
            outcome = query_device(handle, &answer);
        } while (outcome == QueryOutcome::Ignored && pause(POLL_PAUSE_MS));
        close_device();
        if (outcome == QueryOutcome::Answered) {
            found = DeviceIdentity(answer);
            return;
        }
        pause(SEARCH_PAUSE_MS);
    }
}

void DeviceQuery::device_inaccessible(const QString &line)
{
    emit signal_log(line);
}
