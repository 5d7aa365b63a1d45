#include "worker/qcommusb.h"

QCommUsb::QCommUsb(QObject *parent)
    : DeviceSearch(parent)
{
    // Every front end connects the signals queued; their types must be known by then.
    qRegisterMetaType<T_UI_REFRESH>("T_UI_REFRESH");
    qRegisterMetaType<T_UPDATE_OUTCOME>("T_UPDATE_OUTCOME");
}

QCommUsb::~QCommUsb()
{
    stop();
}

void QCommUsb::emit_log(const char *text)
{
    emit signal_log(QString::fromUtf8(text));
}
