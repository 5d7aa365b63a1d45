/*
 * Installs a Qt message handler that drops debug messages and passes every other type to the
 * handler it replaced.
 */
#include "quiet_debug.h"

namespace e2e {

namespace {

QtMessageHandler forward = nullptr;

void without_debug(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && forward)
        forward(type, context, message);
}

} // namespace

void drop_debug_output()
{
    forward = qInstallMessageHandler(without_debug);
}

} // namespace e2e
