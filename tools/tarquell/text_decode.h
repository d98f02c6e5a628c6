// The workbook's text as UTF-8 for output.
//
// BIFF8 text reaches the host as UTF-8 already. BIFF5 text is 8-bit in the
// workbook's code page (the CODEPAGE record; Windows-1252 without one) and is
// converted here. Whatever the source, the result is well-formed UTF-8: bytes
// that do not convert are read as Windows-1252 / Latin-1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tqcli {

// The code page to convert with for a CODEPAGE value, read as the library's
// directory reads it (TQ_ExcelFilter::ConversionCodePage): 21010 is UTF-16
// (1200), 32768 Mac Roman (10000), 32769 Windows-1252; 0 (no CODEPAGE record)
// means Windows-1252.
uint32_t ConversionCodePageFor(int32_t codePage);

// A short name for `info`: "Windows-1252", "UTF-16", "Mac Roman", ...; "" when unknown.
const char* CodePageName(int32_t codePage);

class TextDecoder {
public:
    // biff5: the workbook's text is 8-bit in codePage (the CODEPAGE value as read).
    TextDecoder(bool biff5, int32_t codePage);

    std::string ToUtf8(std::string_view text) const;
    // The same without a copy when the text needs no conversion: the result
    // is either `text` itself or points into `scratch`.
    std::string_view View(std::string_view text, std::string& scratch) const;

private:
    std::string Converted(std::string_view text) const;

    bool m_biff5;
    uint32_t m_codePage;
};

bool IsAscii(std::string_view text);

// Latin-1 bytes (each byte the code point of the same number) as UTF-8.
std::string Latin1ToUtf8(std::string_view text);

}  // namespace tqcli
