// A workbook's 8-bit text in a Windows code page, as UTF-8: the code pages
// the library names by number (its CODEPAGE values), read as the library's
// own conversion reads them. The Python package builds this file too, so that
// its values and `tarquell cat` agree: it needs the C library only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tqcli {

// Appends `text` in `codePage` to `out` as UTF-8: for 65001 (and 0, the ANSI
// code page, UTF-8 on this platform) with each maximal ill-formed subsequence
// replaced by U+FFFD; for a single-byte or CJK code page through the C
// library's iconv, each byte that forms no character there becoming U+FFFD.
// false, leaving `out` as it was, for a code page iconv does not know.
bool AppendCodePageAsUtf8(uint32_t codePage, std::string_view text, std::string& out);

}  // namespace tqcli
