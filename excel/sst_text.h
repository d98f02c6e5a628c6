// The strings of the shared-string table: a string's header, the UTF-8 of
// its characters in either width, and the walk over the CONTINUE records a
// string goes on in. Used by the one-thread loader, by the scan that cuts
// the table into batches and by the threads that convert the batches, so
// that all of them step over the same bytes and make the same text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "excel/le_reader.h"
#include "excel/utf8_text.h"

namespace tq::sst {

struct StringHeader {
    uint16_t cch = 0;
    size_t width = 1;
    size_t headerBytes = 0;
    uint64_t trailerBytes = 0;  // formatting runs and phonetic data after the characters
};

// The option byte after the character count.
constexpr uint8_t kWideChars = 0x01;     // 16-bit characters, else 8-bit ones
constexpr uint8_t kPhoneticData = 0x04;  // a 32-bit size of phonetic data follows
constexpr uint8_t kRichText = 0x08;      // a 16-bit count of formatting runs follows
constexpr size_t kPlainHeaderBytes = 3;  // count and option byte

// The header at `position` of a record body of `length` bytes; false when
// the body ends inside it.
inline bool ReadStringHeader(const char* buffer, size_t length, size_t position, StringHeader& h) {
    if (position > length) return false;
    LEReader r(buffer + position, length - position);
    uint8_t flags = 0;
    if (!r.U16(h.cch) || !r.U8(flags)) return false;
    uint16_t runs = 0;
    uint32_t extBytes = 0;
    if ((flags & kRichText) && !r.U16(runs)) return false;
    if ((flags & kPhoneticData) && !r.U32(extBytes)) return false;
    h.width = (flags & kWideChars) ? 2 : 1;
    h.headerBytes = r.Position();
    h.trailerBytes = 4ull * runs + extBytes;
    return true;
}

// The usual string, told apart without the general walk: no formatting
// runs, no phonetic data, header and characters wholly in the record body
// from `position` on. True with its header in `h` when it is one.
inline bool ReadWholeStringHeader(const char* buffer, size_t length, size_t position, StringHeader& h) {
    if (position > length || length - position < kPlainHeaderBytes) return false;
    const uint8_t flags = static_cast<uint8_t>(buffer[position + 2]);
    if (flags & (kRichText | kPhoneticData)) return false;
    h.cch = LoadU16(buffer + position);
    h.width = (flags & kWideChars) ? 2 : 1;
    h.headerBytes = kPlainHeaderBytes;
    h.trailerBytes = 0;
    return size_t{h.cch} * h.width <= length - position - kPlainHeaderBytes;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the block loads assume a little-endian host");

// The host sees C strings, so a string ends at its first NUL character: the
// writers below stop there and set `ended`, and the rest of the string is
// only stepped over. They read whole blocks where the record holds them
// (`readable` bytes from `chars`), so a short tail needs no loop of its own,
// and may store up to kWriteSlack bytes past the text they return.
constexpr size_t kWriteSlack = 8;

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

// The UTF-8 of `count` 8-bit characters (the low bytes of UTF-16 units)
// written at `out`, at most two bytes each; returns the bytes written.
inline size_t PutLatin1(const char* chars, size_t count, size_t readable, char* out, bool& ended) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    size_t i = 0, o = 0;
    while (i < count) {
        uint64_t block;
        for (; i + 8 <= count; i += 8, o += 8) {
            std::memcpy(&block, chars + i, 8);
            if (!PlainAscii8(block)) break;
            std::memcpy(out + o, &block, 8);
        }
        if (i == count) break;
        const size_t rest = count - i;
        if (rest < 8 && i + 8 <= readable) {
            std::memcpy(&block, chars + i, 8);
            if (PlainAscii8(MaskedTail(block, rest, kOnes))) {
                std::memcpy(out + o, &block, 8);
                return o + rest;
            }
        }
        const uint8_t b = static_cast<uint8_t>(chars[i++]);
        if (b >= 0x80) {
            out[o++] = static_cast<char>(0xC0 | (b >> 6));
            out[o++] = static_cast<char>(0x80 | (b & 0x3F));
        } else if (b != 0) {
            out[o++] = static_cast<char>(b);
        } else {
            ended = true;
            break;
        }
    }
    return o;
}

inline bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The low bytes of the block's four units.
inline void PutAscii4Units(uint64_t block, char* out) {
    for (int k = 0; k < 4; ++k) out[k] = static_cast<char>(block >> (16 * k));
}

// The UTF-8 of `units` UTF-16LE units written at `out`, at most three bytes
// each; returns the bytes written. Unpaired surrogates become U+FFFD. A
// string's characters can be split between records: a high surrogate that
// ends one piece waits in `high` (0: none) for the low one that starts the
// next.
inline size_t PutUtf16(const char* chars, size_t units, size_t readable, char* out, uint32_t& high, bool& ended) {
    constexpr uint64_t kOnes = 0x0001000100010001ull;
    size_t i = 0, o = 0;
    while (i < units) {
        if (high == 0) {
            uint64_t block;
            for (; i + 4 <= units; i += 4, o += 4) {
                std::memcpy(&block, chars + 2 * i, 8);
                if (!PlainAscii4Units(block)) break;
                PutAscii4Units(block, out + o);
            }
            if (i == units) break;
            const size_t rest = units - i;
            if (rest < 4 && 2 * i + 8 <= readable) {
                std::memcpy(&block, chars + 2 * i, 8);
                if (PlainAscii4Units(MaskedTail(block, 2 * rest, kOnes))) {
                    PutAscii4Units(block, out + o);
                    return o + rest;
                }
            }
        }
        const uint32_t u = Utf16Unit(chars + 2 * i++);
        if (high != 0) {
            const uint32_t pending = high;
            high = 0;
            if (IsLowSurrogate(u)) {
                o += EncodeUtf8(0x10000 + ((pending - 0xD800) << 10) + (u - 0xDC00), out + o);
                continue;
            }
            o += EncodeUtf8(kReplacementChar, out + o);
        }
        if (IsHighSurrogate(u)) {
            high = u;
        } else if (u == 0) {
            ended = true;
            break;
        } else {
            o += EncodeUtf8(IsLowSurrogate(u) ? kReplacementChar : u, out + o);
        }
    }
    return o;
}

// One string's characters and trailing data, from its header `h` read at
// `position` of the record `body` (`length` bytes): the UTF-8 goes to
// `text` (3 bytes a unit and kWriteSlack of room; null: only stepped over)
// and its length to `written`. `next(body, length)` moves to the next
// CONTINUE record, false when there is none. On return `position` stands
// after the string in the record it ends in; false when the records end
// inside it.
template <class NextRecord>
bool WalkString(NextRecord& next, const char*& body, size_t& length, size_t& position, const StringHeader& h,
                char* text, size_t& written) {
    size_t n = 0;
    uint32_t high = 0;
    bool ended = text == nullptr;
    size_t width = h.width;
    size_t remaining = h.cch;
    size_t at = position + h.headerBytes;
    for (;;) {
        const size_t room = length - at;
        const size_t units = std::min(room / width, remaining);
        const char* chars = body + at;
        if (!ended) {
            n += width == 2 ? PutUtf16(chars, units, room, text + n, high, ended)
                            : PutLatin1(chars, units, room, text + n, ended);
        }
        remaining -= units;
        at += units * width;
        if (remaining == 0) break;
        // The characters go on in the next CONTINUE, after an option byte
        // that gives their width there.
        if (!next(body, length) || length < 1) return false;
        width = (body[0] & kWideChars) ? 2 : 1;
        at = 1;
    }
    if (high != 0 && !ended) n += EncodeUtf8(kReplacementChar, text + n);
    // Runs and phonetic data go on in the next CONTINUE(s) without an option byte.
    uint64_t missing = h.trailerBytes;
    while (at + missing > length) {
        missing -= length - at;
        if (!next(body, length)) return false;
        at = 0;
    }
    position = at + static_cast<size_t>(missing);
    written = n;
    return true;
}

}  // namespace tq::sst
