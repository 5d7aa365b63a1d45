#pragma once

// The log of this run of the program, in the log folder (log_folder.h): its
// head, each line of the log pane or of the command line, Qt's debug and
// warning lines, with times, and the outcome. Beside it, the run's traffic,
// kept when the program sent the device anything but the query. A folder
// that cannot be written costs one line on standard error and nothing else.

#include <QString>

class RunLog
{
public:
    // What still reaches the screen (Qt's own output) besides the log.
    struct Screen {
        bool debug = true;      // the debug lines
        bool warnings = true;   // Qt's warnings
    };

    static constexpr int KEPT_RUNS = 20;
    static constexpr qint64 FOLDER_BYTES = 8 * 1024 * 1024;
    static constexpr qint64 LOG_BYTES = 1024 * 1024;
    static constexpr qint64 TRACE_BYTES = 3 * 1024 * 1024;

    // Once per process, before the worker starts: prunes the folder, writes
    // the head, takes Qt's messages and the traffic.
    static void start(const QString &program, const Screen &screen);
    // A line the user saw.
    static void line(const QString &text);
    // The last line; the traffic is closed (and dropped when the device was
    // only asked who it is). Lines that come later are not kept.
    static void finish(const QString &outcome);

    // This run's log file; empty when there is none.
    static QString file();
};
