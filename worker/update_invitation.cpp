/*
 * Builds the two log lines for a unit found ready for update: the invitation naming the embedded
 * firmware's version, and the note for a unit left without firmware.
 */
#include "worker/update_invitation.h"

#include "firmware/firmware_image.h"
#include "worker/version_word.h"

QString update_invitation()
{
    return QString::fromUtf8("Cliquez sur UPDATE pour installer la mise à jour du firmware v%1")
        .arg(version_text(firmware_version));
}

QString unfinished_update_line()
{
    return QString::fromUtf8("Aucun firmware sur ce Velandrix : une mise à jour précédente ne s'est pas terminée, "
                             "celle-ci la termine");
}
