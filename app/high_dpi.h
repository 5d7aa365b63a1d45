#pragma once

// Qt 5 scales widgets to the screen's DPI only when told to, before the
// application object exists. The rounding that keeps 150 % at 150 % came
// with Qt 5.14; older Qt rounds the factor to a whole number.

#include <QGuiApplication>

inline void enable_high_dpi_scaling()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
}
