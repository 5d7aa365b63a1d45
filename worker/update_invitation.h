#pragma once

#include <QString>

// "Cliquez sur UPDATE pour installer la mise à jour du firmware v1.4": the
// line that offers the embedded firmware once UPDATE is enabled.
QString update_invitation();
// After the invitation, for a unit without firmware: what the user sees
// otherwise, "détecté (firmware v0.0)", reads as a broken device.
QString unfinished_update_line();
