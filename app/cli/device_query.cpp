/*
 * Runs info's search: it opens the chosen device, asks its identity, ends the connection, and
 * retries after a pause. It stops at the first answer or when open_device returns null.
 */
#include "app/cli/device_query.h"

DeviceQuery::~DeviceQuery()
{
    stop();
}

void DeviceQuery::run()
{
    while (void *handle = open_device()) {
        T_BL_FRAME answer{};
        const QueryOutcome outcome = identify_device(handle, &answer);
        // The connection ends before the outcome is looked at, so each attempt releases the
        // device.
        end_connection();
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

void DeviceQuery::choice_refused(const QString &line)
{
    emit signal_choice_refused(line);
}
