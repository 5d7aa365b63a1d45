/*
 * Words each UsbCause kind as the user's log line. Windows and other systems get different advice
 * for the same kind, and the driver name or problem code fills the %1 slot.
 */
#include "worker/usb_cause_line.h"

namespace {

// What to do differs with the system that stands between the unit and us.
#ifdef _WIN32
const char OTHER_DRIVER[] = "Velandrix détecté sur USB mais pris par le pilote %1 au lieu du pilote HID : "
                            "dans le Gestionnaire de périphériques, remettez le pilote HID ou désinstallez le "
                            "pilote %1";
const char NO_DRIVER[] = "Velandrix détecté sur USB mais sans pilote HID : dans le Gestionnaire de périphériques, "
                         "installez le pilote « Périphérique d'entrée USB »";
const char STOPPED[] = "Velandrix détecté sur USB mais arrêté par Windows (code %1) : débranchez-le et "
                       "rebranchez-le, si besoin sur un autre port";
const char DISABLED[] = "Velandrix détecté sur USB mais désactivé (code %1) : activez-le dans le Gestionnaire de "
                        "périphériques";
#else
const char OTHER_DRIVER[] = "Velandrix détecté sur USB mais pris par le pilote %1 au lieu du module usbhid : "
                            "fermez le programme qui l'utilise ou retirez le pilote %1, puis débranchez le "
                            "Velandrix et rebranchez-le";
const char NO_DRIVER[] = "Velandrix détecté sur USB mais sans le module usbhid : chargez-le (sudo modprobe usbhid), "
                         "puis débranchez le Velandrix et rebranchez-le";
const char STOPPED[] = "Velandrix détecté sur USB mais arrêté par le système (code %1) : débranchez-le et "
                       "rebranchez-le, si besoin sur un autre port";
const char DISABLED[] = "Velandrix détecté sur USB mais désactivé (code %1) : activez-le";
#endif

// These two lines are the same on every system, since no system tool is involved.
const char NOT_ON_USB[] = "Aucun Velandrix sur USB : utilisez un câble qui transporte les données (pas un câble "
                          "de charge seule), appuyez sur FIRE pour activer l'écran et branchez-le sur un port de "
                          "l'ordinateur plutôt que sur un hub";
const char UNSTEADY[] = "Le Velandrix se déconnecte et se reconnecte sans cesse : essayez un autre câble, ou un port "
                        "de l'ordinateur plutôt qu'un hub";

} // namespace

QString usb_cause_line(const UsbCause &cause)
{
    switch (cause.kind) {
    case UsbCause::Kind::NoHidInterface:
        // QString::arg replaces every %1, so the driver name appears in both places in
        // OTHER_DRIVER.
        return cause.driver.isEmpty() ? QString::fromUtf8(NO_DRIVER) : QString::fromUtf8(OTHER_DRIVER).arg(cause.driver);
    case UsbCause::Kind::Stopped:
        // The problem code prints in decimal, so a problem of 22 reads "(code 22)".
        return QString::fromUtf8(STOPPED).arg(cause.problem);
    case UsbCause::Kind::Disabled:
        return QString::fromUtf8(DISABLED).arg(cause.problem);
    case UsbCause::Kind::NotOnUsb:
        // NotOnUsb shares the final return with any value outside the enum.
        break;
    case UsbCause::Kind::Unsteady:
        return QString::fromUtf8(UNSTEADY);
    }
    return QString::fromUtf8(NOT_ON_USB);
}
