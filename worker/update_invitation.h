#pragma once

#include <QString>

// "Cliquez sur UPDATE pour installer la mise à jour du firmware v1.4": the
// line that offers the embedded firmware once UPDATE is enabled.
QString update_invitation();
