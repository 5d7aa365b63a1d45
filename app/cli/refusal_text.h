#pragma once

#include "worker/choice_refusal.h"

#include <QString>

// Why nothing was done, for the user of the command line, with how to choose.
QString refusal_text(const ChoiceRefusal &refusal);
