#pragma once

#include <QMetaType>
#include <QString>

#include <memory>

class QWidget;

// What a screen reader is told, for those that tell the kinds apart.
enum class AnnouncementKind {
    Line,         // a step of the road
    Invitation,   // UPDATE has just turned available
    Failure,      // the road ended without the update
    Result,       // the road's end: the Velandrix is up to date
};
Q_DECLARE_METATYPE(AnnouncementKind)

// The platform's way to have a screen reader say a text at once, whatever
// has the focus, without moving it: the accessibility bus (AT-SPI) on Linux,
// UI Automation's notification event on Windows.
class ScreenReader
{
public:
    ScreenReader();
    ~ScreenReader();

    // `source`: the widget the text belongs to.
    void announce(QWidget &source, const QString &text, AnnouncementKind kind);

private:
    struct Platform;
    std::unique_ptr<Platform> platform;
};
