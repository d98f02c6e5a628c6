// The one conversion of 16-bit (UTF-16LE) and 8-bit (Latin-1) text to UTF-8,
// for the code-page layer and for every workbook text: names, formats,
// shared strings and cell texts. Header-inline because the workbook paths run
// it per string and per cell; plain ASCII goes over a word at a time.
//
// A text may come in pieces (a string continued in the next record): a
// TextState carries what one piece leaves to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the block loads assume a little-endian host");

namespace tq {

constexpr uint32_t kReplacementChar = 0xFFFD;

// Room enough, for a writer whose caller has sized the output by the text.
constexpr size_t kUnboundedRoom = ~size_t{0};

// What a NUL character does: a host sees C strings, so in the text it is
// handed a NUL ends the text (the rest is only stepped over); elsewhere it is
// a character like any other.
enum class Nul { kEndsText, kIsCharacter };

struct TextState {
    uint32_t high = 0;     // a high surrogate that ended the last piece, waiting for its low half (0: none)
    bool ended = false;    // a NUL that ends the text was met: nothing more is written
    bool full = false;     // a character did not fit the room: nothing more is written
    bool invalid = false;  // an unpaired surrogate became U+FFFD
};

inline uint32_t Utf16Unit(const char* at) {
    return static_cast<uint8_t>(at[0]) | (static_cast<uint32_t>(static_cast<uint8_t>(at[1])) << 8);
}

inline bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

inline size_t Utf8Length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Writes the UTF-8 form of a code point; returns its length (1 to 4).
inline size_t EncodeUtf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

namespace utf8_write {

// Eight bytes all in 0x01..0x7F: no byte with its top bit set, and none that
// borrows when one is taken from each.
inline bool PlainAscii8(uint64_t block) {
    return (((block - 0x0101010101010101ull) | block) & 0x8080808080808080ull) == 0;
}

// Four UTF-16LE units all in 0x0001..0x007F, by the same test on 16-bit lanes.
inline bool PlainAscii4Units(uint64_t block) {
    return (((block - 0x0001000100010001ull) | block) & 0xFF80FF80FF80FF80ull) == 0;
}

// The block's first `bytes` bytes (1 to 7) as they are, the others made to
// pass the test with `ones` (0x01 in each byte or unit).
inline uint64_t MaskedTail(uint64_t block, size_t bytes, uint64_t ones) {
    const uint64_t keep = ~0ull >> (64 - 8 * bytes);
    return (block & keep) | (ones & ~keep);
}

// The low bytes of the block's four units.
inline void PutAscii4Units(uint64_t block, char* out) {
    for (int k = 0; k < 4; ++k) out[k] = static_cast<char>(block >> (16 * k));
}

// One character at out[o]: false, with `full` set, when it does not fit.
// Without kChecked the caller has made room for the whole text.
template <bool kWrite, bool kChecked>
inline bool Put(uint32_t cp, char* out, size_t room, size_t& o, TextState& s) {
    if (!kWrite) {
        o += Utf8Length(cp);
        return true;
    }
    if (kChecked && room - o < Utf8Length(cp)) {
        s.full = true;
        return false;
    }
    o += EncodeUtf8(cp, out + o);
    return true;
}

template <Nul kNul, bool kWrite, bool kChecked>
inline size_t Utf16Piece(const char* src, size_t units, size_t readable, char* __restrict out, size_t room,
                         TextState& s) {
    constexpr uint64_t kOnes = 0x0001000100010001ull;
    size_t i = 0, o = 0;
    while (i < units) {
        if (s.high == 0) {
            uint64_t block;
            for (; i + 4 <= units && (!kChecked || room - o >= 4); i += 4, o += 4) {
                std::memcpy(&block, src + 2 * i, 8);
                if (!PlainAscii4Units(block)) break;
                if (kWrite) PutAscii4Units(block, out + o);
            }
            if (i == units) break;
            const size_t rest = units - i;
            if (rest < 4 && 2 * i + 8 <= readable && (!kChecked || room - o >= 4)) {
                std::memcpy(&block, src + 2 * i, 8);
                if (PlainAscii4Units(MaskedTail(block, 2 * rest, kOnes))) {
                    if (kWrite) PutAscii4Units(block, out + o);
                    return o + rest;
                }
            }
        }
        const uint32_t u = Utf16Unit(src + 2 * i++);
        if (s.high != 0) {
            const uint32_t high = s.high;
            s.high = 0;
            if (IsLowSurrogate(u)) {
                if (!Put<kWrite, kChecked>(0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00), out, room, o, s))
                    return o;
                continue;
            }
            s.invalid = true;
            if (!Put<kWrite, kChecked>(kReplacementChar, out, room, o, s)) return o;
        }
        if (IsHighSurrogate(u)) {
            s.high = u;
        } else if (u == 0 && kNul == Nul::kEndsText) {
            s.ended = true;
            return o;
        } else if (IsLowSurrogate(u)) {
            s.invalid = true;
            if (!Put<kWrite, kChecked>(kReplacementChar, out, room, o, s)) return o;
        } else if (!Put<kWrite, kChecked>(u, out, room, o, s)) {
            return o;
        }
    }
    return o;
}

template <Nul kNul, bool kChecked>
inline size_t Latin1Piece(const char* src, size_t count, size_t readable, char* __restrict out, size_t room,
                          TextState& s) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    size_t i = 0, o = 0;
    while (i < count) {
        uint64_t block;
        for (; i + 8 <= count && (!kChecked || room - o >= 8); i += 8, o += 8) {
            std::memcpy(&block, src + i, 8);
            if (!PlainAscii8(block)) break;
            std::memcpy(out + o, &block, 8);
        }
        if (i == count) break;
        const size_t rest = count - i;
        if (rest < 8 && i + 8 <= readable && (!kChecked || room - o >= 8)) {
            std::memcpy(&block, src + i, 8);
            if (PlainAscii8(MaskedTail(block, rest, kOnes))) {
                std::memcpy(out + o, &block, 8);
                return o + rest;
            }
        }
        const uint8_t b = static_cast<uint8_t>(src[i++]);
        if (b == 0 && kNul == Nul::kEndsText) {
            s.ended = true;
            return o;
        }
        if (!Put<true, kChecked>(b, out, room, o, s)) return o;
    }
    return o;
}

}  // namespace utf8_write

// The UTF-8 of `units` UTF-16LE units at `src` (raw bytes, any alignment)
// written to out[0, room), whole characters only; returns the bytes written.
// Unpaired surrogates become U+FFFD; a pair split between two pieces joins
// up. Of the bytes at `src`, `readable` (at least 2 * units) may be read: a
// short tail is then taken as one word, which stores up to 4 bytes at the
// end of the text (never at or past `room`). With `readable` = 2 * units
// nothing past the text is read or written. Without kWrite, only counts.
template <Nul kNul = Nul::kEndsText, bool kWrite = true>
inline size_t PutUtf16(const char* src, size_t units, size_t readable, char* __restrict out, size_t room,
                       TextState& s) {
    if (s.ended || s.full) return 0;
    // Room for the worst case (3 bytes a unit, a replacement for a high half
    // the last piece left, a whole last word): no character needs a check.
    if (!kWrite || room == kUnboundedRoom || (units < room / 3 && room - 3 * units >= 4))
        return utf8_write::Utf16Piece<kNul, kWrite, false>(src, units, readable, out, room, s);
    return utf8_write::Utf16Piece<kNul, kWrite, true>(src, units, readable, out, room, s);
}

// After a text's last piece: a high surrogate still waiting becomes U+FFFD.
template <bool kWrite = true>
inline size_t FinishUtf16(char* out, size_t room, TextState& s) {
    if (s.high == 0) return 0;
    s.high = 0;
    if (s.ended || s.full) return 0;
    s.invalid = true;
    size_t o = 0;
    utf8_write::Put<kWrite, true>(kReplacementChar, out, room, o, s);
    return o;
}

// The UTF-8 of `count` 8-bit characters (the low bytes of UTF-16 units:
// Latin-1) written to out[0, room), whole characters only; returns the bytes
// written. `readable` (at least `count`) as for PutUtf16: a short tail taken
// as one word stores up to 8 bytes at the end of the text (never at or past
// `room`).
template <Nul kNul = Nul::kEndsText>
inline size_t PutLatin1(const char* src, size_t count, size_t readable, char* __restrict out, size_t room,
                        TextState& s) {
    if (s.ended || s.full) return 0;
    // Room for the worst case (2 bytes a character, a whole last word).
    if (room == kUnboundedRoom || (count < room / 2 && room - 2 * count >= 8))
        return utf8_write::Latin1Piece<kNul, false>(src, count, readable, out, room, s);
    return utf8_write::Latin1Piece<kNul, true>(src, count, readable, out, room, s);
}

}  // namespace tq
