#pragma once

#include <QJsonValue>
#include <QPair>
#include <QString>
#include <QVector>

struct DeviceIdentity;

// A unit's identification as info and list show it, field by field, in the
// order the text shows them; JSON keeps the revision a number.
QVector<QPair<QString, QJsonValue>> identity_fields(const DeviceIdentity &identity);
