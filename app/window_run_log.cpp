/*
 * Writes a line to the run log, prefixed "[road] ", each time the window's device worker signals
 * an update outcome, naming that outcome in plain words.
 */
#include "app/window_run_log.h"

#include "app/log/run_log.h"
#include "app/mainwindow.h"

namespace {

// Each listed outcome gets fixed English words; any other value leaves the switch and is logged by
// number, so a value n gives "outcome n".
QString outcome_text(T_UPDATE_OUTCOME outcome)
{
    switch (outcome) {
    case UPDATE_OUTCOME_OTHER_DEVICE:
        return QStringLiteral("another device");
    case UPDATE_OUTCOME_BOOTLOADER_NOT_SUPPORTED:
        return QStringLiteral("bootloader not supported");
    case UPDATE_OUTCOME_UP_TO_DATE:
        return QStringLiteral("up to date");
    case UPDATE_OUTCOME_NEWER:
        return QStringLiteral("newer firmware");
    case UPDATE_OUTCOME_UPDATED:
        return QStringLiteral("updated");
    case UPDATE_OUTCOME_FAILED:
        return QStringLiteral("update failed");
    case UPDATE_OUTCOME_STANDIN_REFUSED:
        return QStringLiteral("stand-in image refused for a real device");
    case UPDATE_OUTCOME_OFFERED:
        return QStringLiteral("update offered");
    }
    return QStringLiteral("outcome %1").arg(int(outcome));
}

} // namespace

// Parented to the window, so the window deletes it and the caller keeps no pointer; the
// connection, made with this object as context, ends with it.
WindowRunLog::WindowRunLog(MainWindow &window) : QObject(&window)
{
    connect(&window.device_worker(), &QCommUsb::signal_outcome, this,
            [](T_UPDATE_OUTCOME outcome) { RunLog::line(QStringLiteral("[road] ") + outcome_text(outcome)); });
}
