#include "text_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tqcli {
namespace {

// The bytes that make a field quoted, the delimiter apart: one test a byte.
struct QuoteBytes {
    bool special[256] = {};
    QuoteBytes() {
        for (unsigned char c : {'"', '\r', '\n'}) special[c] = true;
    }
};

bool NeedsQuotes(std::string_view text, char delimiter) {
    static const QuoteBytes kQuoteBytes;
    for (char c : text) {
        if (kQuoteBytes.special[static_cast<unsigned char>(c)] || c == delimiter) return true;
    }
    return false;
}

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                   1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

// A fraction from 0.001 to 10^15 whose shortest form has at most 15
// significant digits (2.5, -896126.185, 0.0625), in the fixed notation that
// std::to_chars chooses for these; null for any other value.
//
// Scaled to 15 significant digits the value is below 10^15, where a double's
// spacing is under 0.23 of a unit: at most one integer there reads back as
// the value, the scaled value rounds to it, and that integer without its
// trailing zeros is the shortest form.
char* WriteShortFraction(char* out, double value) {
    constexpr uint64_t kFifteenDigits = 1000000000000000u;
    double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-3 && magnitude < 1e15)) return nullptr;
    int decimals;
    if (magnitude >= 1) {
        int integerDigits = 1;
        while (integerDigits < 15 && magnitude >= kPowersOfTen[integerDigits]) ++integerDigits;
        decimals = 15 - integerDigits;
    } else {
        decimals = magnitude < 0.1 ? (magnitude < 0.01 ? 17 : 16) : 15;
    }
    // Below 10^15 adding one half is exact, so truncating rounds to nearest.
    uint64_t digits = static_cast<uint64_t>(magnitude * kPowersOfTen[decimals] + 0.5);
    if (digits >= kFifteenDigits || static_cast<double>(digits) / kPowersOfTen[decimals] != magnitude) {
        return nullptr;
    }
    // At most 15 trailing zeros: 8 + 4 + 2 + 1.
    for (int zeros : {8, 4, 2, 1}) {
        uint64_t unit = static_cast<uint64_t>(kPowersOfTen[zeros]);
        if (decimals >= zeros && digits % unit == 0) {
            digits /= unit;
            decimals -= zeros;
        }
    }
    if (decimals == 0) return nullptr;  // an integer: not written here
    char text[24];
    int length = static_cast<int>(std::to_chars(text, text + sizeof text, digits).ptr - text);
    if (value < 0) *out++ = '-';
    if (decimals < length) {
        std::memcpy(out, text, static_cast<size_t>(length - decimals));
        out += length - decimals;
        *out++ = '.';
        std::memcpy(out, text + length - decimals, static_cast<size_t>(decimals));
        return out + decimals;
    }
    *out++ = '0';
    *out++ = '.';
    for (int i = length; i < decimals; ++i) *out++ = '0';
    std::memcpy(out, text, static_cast<size_t>(length));
    return out + length;
}

}  // namespace

char* WriteNumber(char* out, double value) {
    if (!std::isfinite(value)) return nullptr;
    if (value == 0) {
        *out = '0';
        return out + 1;
    }
    // Most cells hold integers: below 2^53 the double is the integer exactly
    // and its shortest form is its digits, unless the exponent form is
    // shorter, which takes five trailing zeros at least (1e+05, 1.2e+06).
    constexpr double kExactIntegers = 9007199254740992.0;
    if (std::fabs(value) < kExactIntegers) {
        int64_t integer = static_cast<int64_t>(value);
        if (static_cast<double>(integer) == value && integer % 100000 != 0) {
            return std::to_chars(out, out + kNumberRoom, integer).ptr;
        }
    }
    if (char* end = WriteShortFraction(out, value)) return end;
    return std::to_chars(out, out + kNumberRoom, value).ptr;
}

bool AppendNumber(TextSink& out, double value) {
    char* end = WriteNumber(out.Room(kNumberRoom), value);
    if (!end) return false;
    out.Advance(end);
    return true;
}

char* WriteInteger(char* out, int64_t value) { return std::to_chars(out, out + kNumberRoom, value).ptr; }

void AppendInteger(TextSink& out, int64_t value) { out.Advance(WriteInteger(out.Room(kNumberRoom), value)); }

void AppendDelimitedField(TextSink& out, std::string_view text, char delimiter) {
    if (!NeedsQuotes(text, delimiter)) {
        out.Put(text);
        return;
    }
    char* p = out.Room(2 * text.size() + 2);
    *p++ = '"';
    for (char c : text) {
        if (c == '"') *p++ = '"';
        *p++ = c;
    }
    *p++ = '"';
    out.Advance(p);
}

size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length;
    uint32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return length;
}

bool IsValidUtf8(std::string_view text) {
    while (!text.empty()) {
        size_t n = Utf8SequenceLength(text);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

void AppendJsonString(TextSink& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    // At most six bytes for one: a control character as \u00XX.
    char* p = out.Room(6 * text.size() + 2);
    *p++ = '"';
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            *p++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            size_t n = Utf8SequenceLength(text.substr(i));
            if (n == 0) {
                std::memcpy(p, "\xEF\xBF\xBD", 3);
                p += 3;
                ++i;
            } else {
                std::memcpy(p, text.data() + i, n);
                p += n;
                i += n;
            }
            continue;
        }
        *p++ = '\\';
        switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        case '\b': *p++ = 'b'; break;
        case '\f': *p++ = 'f'; break;
        default:
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = kHex[c >> 4];
            *p++ = kHex[c & 15];
            break;
        }
        ++i;
    }
    *p++ = '"';
    out.Advance(p);
}

}  // namespace tqcli
