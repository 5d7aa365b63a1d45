/*
 * Runs a UnitSearch on its own thread until one opened unit answers the query, keeping that
 * identity; the search's callbacks become signals for the window.
 */
#include "worker/unit_query.h"

UnitQuery::UnitQuery(QObject *parent) : DeviceThread(parent)
{
    qRegisterMetaType<ChoiceRefusal>("ChoiceRefusal");
    qRegisterMetaType<UsbCause>("UsbCause");
    search.on_inaccessible = [this](const QString &line) { emit signal_log(line); };
    search.on_refused = [this](const ChoiceRefusal &refusal) { emit signal_choice_refused(refusal); };
    search.on_usb_cause = [this](const UsbCause &cause) { emit signal_usb_cause(cause); };
}

UnitQuery::~UnitQuery()
{
    stop();
}

void UnitQuery::run()
{
    while (void *handle = search.open_device()) {
        T_BL_FRAME answer{};
        const UnitProbe::QueryOutcome outcome = probe.identify(handle, &answer);
        // The connection is ended whatever the outcome; only Answered ends the loop, otherwise it
        // searches again after SEARCH_PAUSE_MS.
        search.end_connection();
        if (outcome == UnitProbe::QueryOutcome::Answered) {
            found = DeviceIdentity(answer);
            return;
        }
        probe.pause(SEARCH_PAUSE_MS);
    }
}
