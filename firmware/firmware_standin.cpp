#include "firmware/firmware_image.h"

// The build compares the embedded image with the committed stand-in.
const bool firmware_is_standin = VELANDRIX_FIRMWARE_IS_STANDIN;
