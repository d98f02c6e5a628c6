// Locale names of the process environment mapped to Windows locale ids.
// Private to the platform layer; exposed for its tests.
#pragma once

#include "compat/win_services.h"

namespace tq {

constexpr LCID kDefaultLcid = 0x0409;  // English (United States)

// "language_TERRITORY[.charset][@modifier]" (or "language-TERRITORY") to its
// LCID. A known language with a territory the table lacks gives the language's
// main locale; C, POSIX, empty, null and unknown names give kDefaultLcid.
LCID LcidFromLocaleName(const char* name);

}  // namespace tq
