/*
 * Turns a ChoiceRefusal into the French message for the command-line user: how many units matched,
 * the serial when one was given, and which option or next step picks one.
 */
#include "app/cli/refusal_text.h"

QString refusal_text(const ChoiceRefusal &refusal)
{
    switch (refusal.reason) {
    case ChoiceRefusal::Reason::Several:
        return QString::fromUtf8("%1 Velandrix Kest I trouvés : choisissez-en un avec --serial "
                                 "(numéros de série : velandrix-cli list) ou --path")
            .arg(refusal.units);
    case ChoiceRefusal::Reason::SeveralWithSerial:
        return QString::fromUtf8("%1 Velandrix Kest I répondent au numéro de série %2 : choisissez-en un "
                                 "avec --path (chemins : velandrix-cli list)")
            .arg(refusal.units)
            .arg(refusal.serial);
    case ChoiceRefusal::Reason::SeveralFollowedSerial:
        return QString::fromUtf8("%1 Velandrix Kest I répondent au numéro de série %2 : impossible de "
                                 "savoir lequel suivre")
            .arg(refusal.units)
            .arg(refusal.serial);
    // SeveralAppeared leaves the switch for the return after it, so every reason gets a text.
    case ChoiceRefusal::Reason::SeveralAppeared:
        break;
    }
    return QString::fromUtf8("%1 Velandrix Kest I sans numéro de série sont apparus depuis que "
                             "celui-ci a redémarré : impossible de savoir lequel suivre ; "
                             "laissez-en un seul branché et relancez")
        .arg(refusal.units);
}
