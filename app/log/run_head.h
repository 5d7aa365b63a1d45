#pragma once

#include <QString>
#include <QStringList>

// What a log or a report says first: the program and its version, the
// embedded image's version and whether it is the stand-in, Qt's version and
// the system.
QStringList run_head(const QString &program);
