// UTF-8 out of the two character forms BIFF8 stores: 8-bit "compressed"
// characters (the low bytes of UTF-16 units whose high byte is zero, i.e.
// Latin-1) and UTF-16LE, through the writers of platform/utf8_write.h, for
// the texts that go into a std::string or the transfer buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "biff/utf8_write.h"

namespace tq {

// Appends `n` 8-bit characters; a NUL is a character.
inline void AppendLatin1(std::string& out, const char* src, size_t n) {
    // Two bytes a character, and a word's room past the last.
    const size_t at = out.size(), room = 2 * n + 8;
    out.resize(at + room);
    TextState state;
    out.resize(at + PutLatin1<Nul::kIsCharacter>(src, n, n, &out[at], room, state));
}

// Appends `units` UTF-16LE units; a NUL is a character. A high surrogate at
// the end of one piece is held in `pendingHigh` (0: none) so that a pair
// split between two pieces of a string joins up; FlushUtf16 ends the text.
inline void AppendUtf16LE(std::string& out, const char* src, size_t units, uint32_t& pendingHigh) {
    // Three bytes a unit, the replacement of a high half the last piece left
    // waiting, and a word's room past the last.
    const size_t at = out.size(), room = 3 * units + 4;
    out.resize(at + room);
    TextState state;
    state.high = pendingHigh;
    out.resize(at + PutUtf16<Nul::kIsCharacter>(src, units, 2 * units, &out[at], room, state));
    pendingHigh = state.high;
}

inline void FlushUtf16(std::string& out, uint32_t& pendingHigh) {
    TextState state;
    state.high = pendingHigh;
    char replacement[4];
    out.append(replacement, FinishUtf16(replacement, sizeof replacement, state));
    pendingHigh = 0;
}

// Appends BIFF8 characters whole: `count` 16-bit units when `wide`, else
// 8-bit ones that are the low bytes of UTF-16 units.
inline void AppendBiff8Chars(std::string& out, const char* chars, size_t count, bool wide) {
    if (!wide) return AppendLatin1(out, chars, count);
    uint32_t pendingHigh = 0;
    AppendUtf16LE(out, chars, count, pendingHigh);
    FlushUtf16(out, pendingHigh);
}

// Bounded writers for the transfer buffer: whole characters only, at most
// `cap` bytes, ending early at a NUL character (the host sees a C string),
// and nothing written past the text. Both return the bytes written; no
// terminator is added.
inline size_t WriteLatin1(char* dst, size_t cap, const char* src, size_t n) {
    TextState state;
    return PutLatin1(src, n, n, dst, cap, state);
}

inline size_t WriteUtf16LE(char* dst, size_t cap, const char* src, size_t units) {
    TextState state;
    const size_t n = PutUtf16(src, units, 2 * units, dst, cap, state);
    return n + FinishUtf16(dst + n, cap - n, state);
}

// The longest prefix of s[0..len) of at most `max` bytes that does not end
// inside a UTF-8 sequence.
inline size_t Utf8Prefix(const char* s, size_t len, size_t max) {
    if (len <= max) return len;
    size_t cut = max;
    while (cut > 0 && (static_cast<uint8_t>(s[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace tq
