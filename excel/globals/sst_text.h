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

#include "biff/le_reader.h"
#include "biff/utf8_write.h"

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

// The host sees C strings, so a string ends at its first NUL character: the
// text stops there and the rest of the string is only stepped over. The
// writers read whole words where the record holds them, so a short tail
// needs no loop of its own, and may store up to kWriteSlack bytes past the
// text they return.
constexpr size_t kWriteSlack = 8;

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
    TextState state;
    state.ended = text == nullptr;
    size_t width = h.width;
    size_t remaining = h.cch;
    size_t at = position + h.headerBytes;
    for (;;) {
        const size_t room = length - at;
        const size_t units = std::min(room / width, remaining);
        const char* chars = body + at;
        if (!state.ended) {
            n += width == 2 ? PutUtf16(chars, units, room, text + n, kUnboundedRoom, state)
                            : PutLatin1(chars, units, room, text + n, kUnboundedRoom, state);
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
    n += FinishUtf16(text + n, kUnboundedRoom, state);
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
