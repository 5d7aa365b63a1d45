#pragma once

#include <QMetaType>
#include <QString>

// Why a search ended without opening a unit, rather than guess which one is
// meant; each front end words it.
struct ChoiceRefusal {
    enum class Reason {
        Several,                 // several Kest I and no choice
        SeveralWithSerial,       // several answer the chosen serial
        SeveralFollowedSerial,   // the followed unit's serial came back on several
        SeveralAppeared,         // several without a serial appeared while it restarted
    };

    Reason reason = Reason::Several;
    int units = 0;    // how many
    QString serial;   // SeveralWithSerial, SeveralFollowedSerial

    bool operator==(const ChoiceRefusal &other) const
    {
        return reason == other.reason && units == other.units && serial == other.serial;
    }
};

Q_DECLARE_METATYPE(ChoiceRefusal)
