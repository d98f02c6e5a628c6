// The shared string table: the SST record and the CONTINUE records after it
// read as one byte sequence, each string decoded once and kept as UTF-8.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "excel/cell_records.h"
#include "excel/le_reader.h"
#include "excel/record_reader.h"
#include "excel/utf8_text.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace {

// A string takes at least its 3-byte header, so a record body cannot back
// more strings than a third of its bytes; reservations follow what has been
// read, never the count the SST claims.
constexpr int32_t kMinStringBytes = 3;

struct StringHeader {
    uint16_t cch = 0;
    size_t width = 1;
    size_t headerBytes = 0;
    uint64_t trailerBytes = 0;  // formatting runs and phonetic data after the characters
};

bool ReadStringHeader(const char* buffer, unsigned short length, int32_t position, StringHeader& h) {
    if (position < 0 || position > length) return false;
    tq::LEReader r(buffer + position, static_cast<size_t>(length - position));
    uint8_t flags = 0;
    if (!r.U16(h.cch) || !r.U8(flags)) return false;
    uint16_t runs = 0;
    uint32_t extBytes = 0;
    if ((flags & 0x08) && !r.U16(runs)) return false;
    if ((flags & 0x04) && !r.U32(extBytes)) return false;
    h.width = (flags & 0x01) ? 2 : 1;
    h.headerBytes = r.Position();
    h.trailerBytes = 4ull * runs + extBytes;
    return true;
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
size_t PutLatin1(const char* chars, size_t count, size_t readable, char* out, bool& ended) {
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
size_t PutUtf16(const char* chars, size_t units, size_t readable, char* out, uint32_t& high, bool& ended) {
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
        const uint32_t u = tq::Utf16Unit(chars + 2 * i++);
        if (high != 0) {
            const uint32_t pending = high;
            high = 0;
            if (IsLowSurrogate(u)) {
                o += tq::EncodeUtf8(0x10000 + ((pending - 0xD800) << 10) + (u - 0xDC00), out + o);
                continue;
            }
            o += tq::EncodeUtf8(tq::kReplacementChar, out + o);
        }
        if (IsHighSurrogate(u)) {
            high = u;
        } else if (u == 0) {
            ended = true;
            break;
        } else {
            o += tq::EncodeUtf8(IsLowSurrogate(u) ? tq::kReplacementChar : u, out + o);
        }
    }
    return o;
}

// The usual string, quicker than through LoadSharedString: no formatting
// runs, no phonetic data, header and characters wholly in the record at
// `position`. Returns 1 when it is stored as entry `index` (and `position`
// moved past it), 0 when the store is refused, -1 for any other string,
// with nothing done: that one goes the general way.
int StoreWholeString(TQ_CStringArray& table, int32_t index, const char* body, size_t length, size_t& position) {
    if (position > length || length - position < 3) return -1;
    const auto* header = reinterpret_cast<const uint8_t*>(body + position);
    const size_t cch = header[0] | static_cast<size_t>(header[1]) << 8;
    const uint8_t flags = header[2];
    if (flags & 0x0C) return -1;
    const size_t width = (flags & 0x01) ? 2 : 1;
    const size_t at = position + 3;
    if (cch * width > length - at) return -1;
    char* const text = table.PrepareText(static_cast<int>(3 * cch + kWriteSlack));
    const char* chars = body + at;
    uint32_t high = 0;
    bool ended = false;
    size_t n = width == 2 ? PutUtf16(chars, cch, length - at, text, high, ended)
                          : PutLatin1(chars, cch, length - at, text, ended);
    if (high != 0 && !ended) n += tq::EncodeUtf8(tq::kReplacementChar, text + n);
    position = at + cch * width;
    return table.StorePreparedText(index, static_cast<int>(n)) ? 1 : 0;
}

}  // namespace

int TQ_ExcelFilter::ProcessSharedStringTable(IStream* stream, char* body, unsigned short length) {
    tq::RecordReader reader(stream);
    return reader.Ready() ? ReadSharedStrings(reader, body, length) : 0;
}

int TQ_ExcelFilter::ReadSharedStrings(tq::RecordReader& reader, const char* body, unsigned short length) {
    int32_t count = 0;
    tq::LEReader header(body, length);
    if (!header.Skip(4) || !header.I32(count)) return 0;
    if (count <= 0) return 1;
    int32_t reserved = m_saSharedStrings.GetSize();
    int32_t position = 8;
    try {
        for (int32_t i = 0; i < count; ++i) {
            while (position == length) {
                if (!NextContinueRecord(reader, body, length)) return 0;
                position = 0;
            }
            if (position > length) return 0;
            if (i >= reserved) {
                const int32_t backed = i + (length - position) / kMinStringBytes + 1;
                reserved = std::min(count, std::max(backed, i + std::min(i, count - i)));
                m_saSharedStrings.SetSize(reserved, -1);
            }
            // Entries 0 to i - 1 are stored, so index i is always one LoadSharedString takes.
            size_t next = static_cast<size_t>(position);
            const int whole = StoreWholeString(m_saSharedStrings, i, body, length, next);
            if (whole == 0) return 0;
            if (whole == 1) {
                position = static_cast<int32_t>(next);
                continue;
            }
            if (!LoadSharedString(reader, i, body, length, position)) return 0;
        }
    } catch (...) {
        return 0;
    }
    return 1;
}

int TQ_ExcelFilter::LoadSharedString(IStream* stream, int32_t index, char* buffer, unsigned short& length,
                                     int32_t& position) {
    tq::RecordReader reader(stream);
    if (!reader.Ready()) return 0;
    const char* body = buffer;
    int result = 0;
    try {
        result = LoadSharedString(reader, index, body, length, position);
    } catch (...) {
        result = 0;  // no room for the text
    }
    // The caller goes on parsing from the record the string ended in.
    if (body != buffer) std::memcpy(buffer, body, length);
    return result;
}

int TQ_ExcelFilter::LoadSharedString(tq::RecordReader& reader, int32_t index, const char*& buffer,
                                     unsigned short& length, int32_t& position) {
    StringHeader h;
    if (!ReadStringHeader(buffer, length, position, h)) return 0;
    // The text goes straight into the table's storage: three bytes of UTF-8
    // a unit at most, whichever width its piece has (an unpaired surrogate's
    // U+FFFD included).
    char* const text = m_saSharedStrings.PrepareText(3 * int32_t{h.cch} + static_cast<int32_t>(kWriteSlack));
    size_t n = 0;
    uint32_t high = 0;
    bool ended = false;
    size_t width = h.width;
    size_t remaining = h.cch;
    size_t at = static_cast<size_t>(position) + h.headerBytes;
    for (;;) {
        const size_t room = length - at;
        size_t units = std::min(room / width, remaining);
        const char* chars = buffer + at;
        if (!ended) {
            n += width == 2 ? PutUtf16(chars, units, room, text + n, high, ended)
                            : PutLatin1(chars, units, room, text + n, ended);
        }
        remaining -= units;
        at += units * width;
        if (remaining == 0) break;
        // The characters go on in the next CONTINUE, after an option byte
        // that gives their width there.
        if (!NextContinueRecord(reader, buffer, length) || length < 1) return 0;
        width = (buffer[0] & 0x01) ? 2 : 1;
        at = 1;
    }
    if (high != 0 && !ended) n += tq::EncodeUtf8(tq::kReplacementChar, text + n);
    // Runs and phonetic data go on in the next CONTINUE(s) without an option byte.
    uint64_t missing = h.trailerBytes;
    while (at + missing > length) {
        missing -= length - at;
        if (!NextContinueRecord(reader, buffer, length)) return 0;
        at = 0;
    }
    at += static_cast<size_t>(missing);
    position = static_cast<int32_t>(at);
    if (index < 0 || index > m_saSharedStrings.GetUpperBound() + 1) return 0;
    return m_saSharedStrings.StorePreparedText(index, static_cast<int>(n)) ? 1 : 0;
}

TQ_CString TQ_ExcelFilter::ConvertStringToMultibyte(const TQ_CString& text, unsigned short width) {
    if (width != 2) return text;
    std::string utf8;
    uint32_t pendingHigh = 0;
    const char* bytes = text;
    tq::AppendUtf16LE(utf8, bytes, static_cast<size_t>(text.GetLength()) / 2, pendingHigh);
    tq::FlushUtf16(utf8, pendingHigh);
    return TQ_CString(utf8.data(), static_cast<int>(utf8.size()));
}

int TQ_ExcelFilter::ProcessContinueRecord(IStream* stream, char* buffer, unsigned short& length) {
    tq::RecordReader reader(stream);
    if (!reader.Ready()) return 0;
    const char* body = nullptr;
    if (!NextContinueRecord(reader, body, length)) return 0;
    std::memcpy(buffer, body, length);
    return 1;
}

int TQ_ExcelFilter::NextContinueRecord(tq::RecordReader& reader, const char*& body, unsigned short& length) {
    unsigned short nextLength = 0, id = 0;
    if (reader.Header(id, nextLength) != 0) return 0;
    if (id != tq::rid::kContinue) {
        // Put the header back so that the record loop reads this record
        // itself: no record is lost and the walk stays on boundaries.
        reader.UnreadHeader();
        return 0;
    }
    char* next = nullptr;
    if (reader.Body(nextLength, next) != tqBodyRead) return 0;
    body = next;
    length = nextLength;
    return 1;
}
