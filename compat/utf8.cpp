// UTF-8 <-> UTF-16. Shared strings of a large workbook pass through here one by
// one, so the common case (ASCII) runs in blocks and everything else is a
// plain per-character loop with one bounds check per character.
#include "compat/utf8.h"

#include <cstring>

#include "biff/utf8_write.h"

namespace tq {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr uint64_t kAscii8Mask = 0x8080808080808080ull;    // 8 bytes, any >= 0x80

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

}  // namespace

size_t Utf8ToUtf16(const char* source, size_t bytes, char16_t* out, size_t capacity, bool* invalid) {
    const auto* s = reinterpret_cast<const uint8_t*>(source);
    if (!out) return DecodeUtf8<false>(s, bytes, nullptr, 0, invalid);
    return DecodeUtf8<true>(s, bytes, out, capacity, invalid);
}

size_t Utf16ToUtf8(const char16_t* source, size_t units, char* out, size_t capacity, bool* invalid) {
    // char16_t text is UTF-16LE in memory on this host.
    const char* raw = reinterpret_cast<const char*>(source);
    TextState state;
    size_t n = 0;
    if (out != nullptr) {
        n = PutUtf16<Nul::kIsCharacter>(raw, units, 2 * units, out, capacity, state);
        n += FinishUtf16(out + n, capacity - n, state);
    } else {
        n = PutUtf16<Nul::kIsCharacter, false>(raw, units, 2 * units, nullptr, 0, state);
        n += FinishUtf16<false>(nullptr, 0, state);
    }
    if (state.invalid && invalid) *invalid = true;
    return state.full ? kConvertOverflow : n;
}

void AppendUtf16AsUtf8(std::string& target, const char16_t* source, size_t units, bool* invalid) {
    // Three bytes per unit is the most any unit needs (a pair needs four for two).
    const size_t start = target.size();
    target.resize(start + 3 * units);
    const size_t written = Utf16ToUtf8(source, units, &target[start], 3 * units, invalid);
    target.resize(start + written);
}

}  // namespace tq
