/*
 * Turns the workbook's 8-bit text into UTF-8. View makes the choice: ASCII passes through
 * uncopied, BIFF8 text is kept if it is valid UTF-8 and otherwise widened byte by byte, and BIFF5
 * text is converted from the code page fixed in the constructor. ToUtf8 wraps View for callers
 * that need a string of their own.
 */
#include "text_decode.h"

#include <cstring>

#include <tarquell/tarquell.h>

#include "code_page.h"
#include "text_format.h"

namespace tqcli {
namespace {

constexpr uint32_t kUtf16 = 1200;
constexpr uint32_t kWindows1252 = 1252;

}  // namespace

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

uint32_t ConversionCodePageFor(int32_t codePage) {
    return static_cast<uint32_t>(TQ_ExcelFilter::ConversionCodePage(codePage));
}

const char* CodePageName(int32_t codePage) {
    // Several numbers may share a name, as 1200 and 21010 do. An unlisted page gives an empty
    // string, not null.
    switch (codePage) {
    case 367: return "US-ASCII";
    case 437: return "OEM United States";
    case 850: return "OEM Multilingual Latin 1";
    case 874: return "Thai";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "Korean";
    case 950: return "Big5";
    case 1200: return "UTF-16";
    case 1250: return "Windows-1250";
    case 1251: return "Windows-1251";
    case 1252: return "Windows-1252";
    case 1253: return "Windows-1253";
    case 1254: return "Windows-1254";
    case 1255: return "Windows-1255";
    case 1256: return "Windows-1256";
    case 1257: return "Windows-1257";
    case 1258: return "Windows-1258";
    case 10000: return "Mac Roman";
    case 21010: return "UTF-16";
    case 32768: return "Mac Roman";
    case 32769: return "Windows-1252";
    case 65001: return "UTF-8";
    default: return "";
    }
}

std::string Latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // Two bytes hold any value up to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
            // 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

TextDecoder::TextDecoder(bool biff5, int32_t codePage)
    : m_biff5(biff5), m_codePage(ConversionCodePageFor(codePage)) {
    // 8-bit text cannot be in UTF-16; a BIFF5 workbook that claims it was
    // written with Windows-1252 text.
    if (m_codePage == kUtf16) m_codePage = kWindows1252;
}

std::string TextDecoder::ToUtf8(std::string_view text) const {
    std::string scratch;
    std::string_view view = View(text, scratch);
    // Equal data pointers mean that View put its result in scratch. Otherwise the view is the
    // caller's own text and has to be copied.
    return view.data() == scratch.data() ? scratch : std::string(view);
}

// The result points into text or into scratch, so it holds only while both live and scratch is not
// changed.
std::string_view TextDecoder::View(std::string_view text, std::string& scratch) const {
    if (IsAscii(text)) return text;
    if (!m_biff5) {
        // 8-bit BIFF8 text that is not UTF-8 can only be "compressed" UTF-16:
        // each byte is the low half of a code unit below U+0100.
        if (IsValidUtf8(text)) return text;
        scratch = Latin1ToUtf8(text);
        return scratch;
    }
    scratch = Converted(text);
    return scratch;
}

std::string TextDecoder::Converted(std::string_view text) const {
    std::string utf8;
    // The workbook's code page is tried first, then Windows-1252; Latin-1 comes last because it
    // maps every byte and cannot fail. Both attempts append to the same string, so a failed one
    // must leave it empty.
    if (AppendCodePageAsUtf8(m_codePage, text, utf8) || AppendCodePageAsUtf8(kWindows1252, text, utf8)) {
        return utf8;
    }
    return Latin1ToUtf8(text);
}

}  // namespace tqcli
