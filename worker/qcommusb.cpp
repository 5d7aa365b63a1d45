#include "worker/qcommusb.h"

QCommUsb::QCommUsb(QObject *parent)
    : DeviceSearch(parent)
{
}

QCommUsb::~QCommUsb()
{
    stop();
}

void QCommUsb::emit_log(const char *text)
{
    emit signal_log(QString::fromUtf8(text));
}
