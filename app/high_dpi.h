#pragma once

// Qt 5 scales widgets to the screen's DPI only when told to, before the
// application object exists. Windows' scale is the user's choice in steps
// of 25 %, kept as it is (the rounding policy came with Qt 5.14; older Qt
// rounds to a whole factor). Elsewhere Qt rounds the factor, so that a DPI
// guessed from a screen's size (100 on the offscreen platform) does not
// stretch the window by 4 %.

#include <QGuiApplication>

inline void enable_high_dpi_scaling()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
#if defined(Q_OS_WIN) && QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
}
