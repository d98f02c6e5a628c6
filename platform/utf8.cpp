// UTF-8 <-> UTF-16. Shared strings of a large workbook pass through here one by
// one, so the common case (ASCII) runs in blocks and everything else is a
// plain per-character loop with one bounds check per character.
#include "platform/utf8.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the UTF-16 block loads assume a little-endian host");

namespace tq {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr uint64_t kAscii8Mask = 0x8080808080808080ull;    // 8 bytes, any >= 0x80
constexpr uint64_t kAscii4UnitMask = 0xFF80FF80FF80FF80ull;  // 4 units, any >= 0x80

// ---- UTF-8 -> UTF-16 -------------------------------------------------------

// Byte-range rules for well-formed sequences: the lead byte fixes the number
// of continuation bytes and the allowed range of the first of them (which is
// what excludes overlong forms, surrogates and values above U+10FFFF).
struct LeadRule {
    uint8_t continuation;  // 0: the byte cannot start a sequence
    uint8_t low;
    uint8_t high;
};

constexpr LeadRule RuleFromLead(unsigned lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
    if (lead == 0xE0) return {2, 0xA0, 0xBF};
    if (lead == 0xED) return {2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
    if (lead == 0xF0) return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
    if (lead == 0xF4) return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

struct LeadTable {
    LeadRule rules[256];
    constexpr LeadTable() : rules() {
        for (unsigned b = 0; b < 256; ++b) rules[b] = RuleFromLead(b);
    }
};
constexpr LeadTable kLeadTable;

inline LeadRule RuleFor(unsigned lead) { return kLeadTable.rules[lead]; }

// Decodes one non-ASCII character starting at s[i]; advances i past the
// character or past the maximal ill-formed subsequence (returning U+FFFD).
inline uint32_t DecodeOne(const uint8_t* s, size_t n, size_t& i, bool& bad) {
    const unsigned lead = s[i++];
    const LeadRule rule = RuleFor(lead);
    if (rule.continuation == 0 || i >= n || s[i] < rule.low || s[i] > rule.high) {
        bad = true;
        return kReplacement;
    }
    uint32_t cp = lead & (0x3Fu >> rule.continuation);
    cp = (cp << 6) | (s[i++] & 0x3Fu);
    for (unsigned k = 1; k < rule.continuation; ++k) {
        if (i >= n || (s[i] & 0xC0u) != 0x80u) {
            bad = true;
            return kReplacement;
        }
        cp = (cp << 6) | (s[i++] & 0x3Fu);
    }
    return cp;
}

template <bool kWrite>
size_t DecodeUtf8(const uint8_t* __restrict s, size_t n, char16_t* __restrict out, size_t cap, bool* invalid) {
    size_t i = 0;
    size_t o = 0;
    bool bad = false;
    while (i < n) {
        if (s[i] < 0x80) {
            while (i + 8 <= n && (!kWrite || o + 8 <= cap)) {
                uint64_t block;
                std::memcpy(&block, s + i, 8);
                if (block & kAscii8Mask) break;
                if (kWrite) {
                    for (int k = 0; k < 8; ++k) out[o + k] = s[i + k];
                }
                i += 8;
                o += 8;
            }
            if (i < n && s[i] < 0x80) {
                if (kWrite) {
                    if (o >= cap) return kConvertOverflow;
                    out[o] = s[i];
                }
                ++i;
                ++o;
            }
            continue;
        }
        const uint32_t cp = DecodeOne(s, n, i, bad);
        const size_t units = cp >= 0x10000 ? 2 : 1;
        if (kWrite) {
            if (cap - o < units) return kConvertOverflow;
            if (units == 1) {
                out[o] = static_cast<char16_t>(cp);
            } else {
                out[o] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                out[o + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
        }
        o += units;
    }
    if (bad && invalid) *invalid = true;
    return o;
}

// ---- UTF-16 -> UTF-8 -------------------------------------------------------

// Unit sources: a char16_t array, or raw little-endian bytes (same layout on
// this host, but the byte form may be unaligned).
struct Utf16Units {
    const uint8_t* bytes;
    char16_t operator[](size_t i) const {
        char16_t u;
        std::memcpy(&u, bytes + 2 * i, 2);
        return u;
    }
    bool Ascii4(size_t i) const {
        uint64_t block;
        std::memcpy(&block, bytes + 2 * i, 8);
        return (block & kAscii4UnitMask) == 0;
    }
};

inline size_t Utf8Length(uint32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

inline void PutUtf8(char* out, uint32_t cp, size_t len) {
    switch (len) {
    case 1:
        out[0] = static_cast<char>(cp);
        break;
    case 2:
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
    case 3:
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
    default:
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
    }
}

// The code point of the unit(s) at src[i]; advances i. An unpaired surrogate
// gives U+FFFD.
inline uint32_t NextCodePoint(const Utf16Units& src, size_t n, size_t& i, bool& bad) {
    const uint32_t u = src[i++];
    if (u < 0xD800 || u > 0xDFFF) return u;
    if (u <= 0xDBFF && i < n) {
        const uint32_t low = src[i];
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++i;
            return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    bad = true;
    return kReplacement;
}

template <bool kWrite>
size_t EncodeUtf8(const Utf16Units& src, size_t n, char* __restrict out, size_t cap, bool* invalid) {
    size_t i = 0;
    size_t o = 0;
    bool bad = false;
    while (i < n) {
        while (i + 4 <= n && (!kWrite || o + 4 <= cap) && src.Ascii4(i)) {
            if (kWrite) {
                for (int k = 0; k < 4; ++k) out[o + k] = static_cast<char>(src[i + k]);
            }
            i += 4;
            o += 4;
        }
        if (i >= n) break;
        const uint32_t cp = NextCodePoint(src, n, i, bad);
        const size_t len = Utf8Length(cp);
        if (kWrite) {
            if (cap - o < len) return kConvertOverflow;
            PutUtf8(out + o, cp, len);
        }
        o += len;
    }
    if (bad && invalid) *invalid = true;
    return o;
}

size_t EncodeUnits(const Utf16Units& src, size_t units, char* out, size_t cap, bool* invalid) {
    if (!out) return EncodeUtf8<false>(src, units, nullptr, 0, invalid);
    return EncodeUtf8<true>(src, units, out, cap, invalid);
}

}  // namespace

size_t Utf8ToUtf16(const char* source, size_t bytes, char16_t* out, size_t capacity, bool* invalid) {
    const auto* s = reinterpret_cast<const uint8_t*>(source);
    if (!out) return DecodeUtf8<false>(s, bytes, nullptr, 0, invalid);
    return DecodeUtf8<true>(s, bytes, out, capacity, invalid);
}

size_t Utf16ToUtf8(const char16_t* source, size_t units, char* out, size_t capacity, bool* invalid) {
    return EncodeUnits(Utf16Units{reinterpret_cast<const uint8_t*>(source)}, units, out, capacity,
                       invalid);
}

size_t Utf16LEToUtf8(const uint8_t* source, size_t units, char* out, size_t capacity, bool* invalid) {
    return EncodeUnits(Utf16Units{source}, units, out, capacity, invalid);
}

size_t Latin1ToUtf8(const uint8_t* source, size_t bytes, char* out, size_t capacity) {
    size_t o = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned b = source[i];
        const size_t len = b < 0x80 ? 1 : 2;
        if (out) {
            if (capacity - o < len) return kConvertOverflow;
            PutUtf8(out + o, b, len);
        }
        o += len;
    }
    return o;
}

void AppendUtf16AsUtf8(std::string& target, const char16_t* source, size_t units, bool* invalid) {
    // Three bytes per unit is the most any unit needs (a pair needs four for two).
    const size_t start = target.size();
    target.resize(start + 3 * units);
    const size_t written = Utf16ToUtf8(source, units, &target[start], 3 * units, invalid);
    target.resize(start + written);
}

void AppendUtf8AsUtf16(std::u16string& target, const char* source, size_t bytes, bool* invalid) {
    // Never more units than bytes.
    const size_t start = target.size();
    target.resize(start + bytes);
    const size_t written = Utf8ToUtf16(source, bytes, &target[start], bytes, invalid);
    target.resize(start + written);
}

}  // namespace tq
