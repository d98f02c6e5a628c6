// The workbook's text as UTF-8, as `tarquell` writes it: BIFF8 text arrives
// in UTF-8 (8-bit text that is not UTF-8 is compressed UTF-16, each byte a
// code point below U+0100); BIFF5 text is in the workbook's code page, read
// as Windows-1252 where that fails and as Latin-1 where that fails too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tqpy {

class TextDecoder {
public:
    TextDecoder() = default;
    // codePage: the CODEPAGE value as the directory read it (0 for none).
    TextDecoder(bool biff5, int32_t codePage);

    // Appends the UTF-8 form of `text` to `out`.
    void AppendUtf8(std::string_view text, std::string& out) const;
    std::string ToUtf8(std::string_view text) const;

private:
    bool m_biff5 = false;
    uint32_t m_codePage = 1252;
};

bool IsValidUtf8(std::string_view text);

}  // namespace tqpy
