/*
 * Measures a NUL-terminated UTF-16 path, then appends its units to a string as UTF-8.
 */
#include "cfb/cfb_path.h"

#include <cstdint>

#include "compat/utf8.h"

namespace tq::cfb {

std::string Utf16PathToUtf8(const char16_t* path) {
    size_t units = 0;
    while (path[units] != 0) ++units;
    std::string out;
    AppendUtf16AsUtf8(out, path, units);
    return out;
}

}  // namespace tq::cfb
