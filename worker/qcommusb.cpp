/*
 * Builds the worker. The search's callbacks are turned into the worker's log and refusal signals,
 * and the signal types are registered for queued connections. Destruction stops the thread first.
 */
#include "worker/qcommusb.h"

#include "worker/usb_cause_line.h"

QCommUsb::QCommUsb(QObject *parent)
    : DeviceThread(parent)
{
    search.on_inaccessible = [this](const QString &line) { emit signal_log(line); };
    search.on_refused = [this](const ChoiceRefusal &refusal) { emit signal_choice_refused(refusal); };
    search.on_usb_cause = [this](const UsbCause &cause) { emit signal_log(usb_cause_line(cause)); };
    // Every front end connects the signals queued; their types must be known by then.
    qRegisterMetaType<T_UI_REFRESH>("T_UI_REFRESH");
    qRegisterMetaType<T_UPDATE_OUTCOME>("T_UPDATE_OUTCOME");
    qRegisterMetaType<ChoiceRefusal>("ChoiceRefusal");
}

QCommUsb::~QCommUsb()
{
    // Stopped here, before probe and search, which run() uses, are destroyed.
    stop();
}

void QCommUsb::emit_log(const char *text)
{
    emit signal_log(QString::fromUtf8(text));
}
