/*
 * Converts workbook text to UTF-8 by trying the stricter reading first. AppendUtf8 copies pure
 * ASCII directly, then branches on the BIFF generation chosen at construction, and ends in a
 * byte-by-byte Latin-1 reading that cannot fail. The decoder holds no state that changes between
 * calls.
 */
#include "text.h"

#include <tarquell/tarquell.h>

// The command line's own conversion, so that both hosts read BIFF5 text alike.
#include "tools/tarquell/code_page.h"

namespace tqpy {
namespace {

constexpr uint32_t kUtf16 = 1200;
constexpr uint32_t kWindows1252 = 1252;

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Bytes from 0x80 up become two: 0xE9 turns into 0xC3 0xA9.
void AppendLatin1(std::string_view text, std::string& out) {
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t extra;
        uint32_t cp;
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its `extra` followers must all lie before the end, so p[i] below stays
        // in range.
        if (static_cast<size_t>(end - p) <= extra) return false;
        for (size_t i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0,
        // below 0x800, and fails.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        p += extra + 1;
    }
    return true;
}

TextDecoder::TextDecoder(bool biff5, int32_t codePage)
    : m_biff5(biff5), m_codePage(static_cast<uint32_t>(TQ_ExcelFilter::ConversionCodePage(codePage))) {
    // 8-bit text cannot be UTF-16: a BIFF5 workbook that claims it has Windows-1252 text.
    if (m_codePage == kUtf16) m_codePage = kWindows1252;
}

void TextDecoder::AppendUtf8(std::string_view text, std::string& out) const {
    if (IsAscii(text)) {
        // ASCII is copied before any code page is consulted.
        out.append(text);
    } else if (!m_biff5) {
        if (IsValidUtf8(text))
            out.append(text);
        else
            AppendLatin1(text, out);
    } else if (!tqcli::AppendCodePageAsUtf8(m_codePage, text, out) &&
               !tqcli::AppendCodePageAsUtf8(kWindows1252, text, out)) {
        // Reached when both code page conversions report failure; every byte has a Latin-1
        // reading.
        AppendLatin1(text, out);
    }
}

std::string TextDecoder::ToUtf8(std::string_view text) const {
    std::string out;
    AppendUtf8(text, out);
    return out;
}

}  // namespace tqpy
