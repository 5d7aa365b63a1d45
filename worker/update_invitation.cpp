#include "worker/update_invitation.h"

#include "firmware/firmware_image.h"
#include "worker/version_word.h"

QString update_invitation()
{
    return QString::fromUtf8("Cliquez sur UPDATE pour installer la mise à jour du firmware v%1")
        .arg(version_text(firmware_version));
}
