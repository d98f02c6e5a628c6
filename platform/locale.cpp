// Placeholder: the user's default locale (to be implemented).
#include "tarquell/wintypes.h"

LCID GetUserDefaultLCID() { return 0x0409; }
