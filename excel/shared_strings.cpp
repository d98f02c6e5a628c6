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
#include "platform/utf8.h"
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

// The UTF-8 of `count` 8-bit characters (the low bytes of UTF-16 units)
// written at `out`, at most two bytes each; returns the bytes written.
size_t PutLatin1(const char* chars, size_t count, char* out) {
    size_t i = 0;
    // ASCII, the common case, goes over eight bytes at a time.
    while (i + 8 <= count) {
        uint64_t block;
        std::memcpy(&block, chars + i, 8);
        if (block & 0x8080808080808080ull) break;
        std::memcpy(out + i, &block, 8);
        i += 8;
    }
    for (; i < count && static_cast<uint8_t>(chars[i]) < 0x80; ++i) out[i] = chars[i];
    if (i == count) return count;
    const auto* rest = reinterpret_cast<const uint8_t*>(chars + i);
    return i + tq::Latin1ToUtf8(rest, count - i, out + i, 2 * (count - i));
}

// The UTF-8 of `units` UTF-16LE units written at `out`, at most three bytes
// each; returns the bytes written. A string's characters can be split
// between records: a high surrogate that ends one piece waits in
// `pendingHigh` (0: none) for the low one that starts the next, and becomes
// U+FFFD when that is not there.
size_t PutUtf16(const char* chars, size_t units, char* out, uint32_t& pendingHigh) {
    size_t n = 0;
    if (pendingHigh && units > 0) {
        const uint32_t low = tq::Utf16Unit(chars);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            n = tq::EncodeUtf8(0x10000 + ((pendingHigh - 0xD800) << 10) + (low - 0xDC00), out);
            chars += 2;
            --units;
        } else {
            n = tq::EncodeUtf8(tq::kReplacementChar, out);
        }
        pendingHigh = 0;
    }
    if (units > 0) {
        const uint32_t last = tq::Utf16Unit(chars + 2 * (units - 1));
        if (last >= 0xD800 && last <= 0xDBFF) {
            pendingHigh = last;
            --units;
        }
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(chars);
    return n + tq::Utf16LEToUtf8(bytes, units, out + n, 3 * units);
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
    const int result = LoadSharedString(reader, index, body, length, position);
    // The caller goes on parsing from the record the string ended in.
    if (body != buffer) std::memcpy(buffer, body, length);
    return result;
}

int TQ_ExcelFilter::LoadSharedString(tq::RecordReader& reader, int32_t index, const char*& buffer,
                                     unsigned short& length, int32_t& position) {
    StringHeader h;
    if (!ReadStringHeader(buffer, length, position, h)) return 0;
    // Three bytes of UTF-8 a character at most, whichever width its piece has.
    std::string& scratch = m_sStringScratch;
    const size_t most = 3 * size_t{h.cch} + 4;
    if (scratch.size() < most) scratch.resize(most);
    char* const text = &scratch[0];
    size_t n = 0;
    uint32_t pendingHigh = 0;
    size_t width = h.width;
    size_t remaining = h.cch;
    size_t at = static_cast<size_t>(position) + h.headerBytes;
    for (;;) {
        const size_t room = length - at;
        size_t units = std::min(room / width, remaining);
        const char* chars = buffer + at;
        n += width == 2 ? PutUtf16(chars, units, text + n, pendingHigh) : PutLatin1(chars, units, text + n);
        remaining -= units;
        at += units * width;
        if (remaining == 0) break;
        // The characters go on in the next CONTINUE, after an option byte
        // that gives their width there.
        if (!NextContinueRecord(reader, buffer, length) || length < 1) return 0;
        width = (buffer[0] & 0x01) ? 2 : 1;
        at = 1;
    }
    if (pendingHigh) n += tq::EncodeUtf8(tq::kReplacementChar, text + n);
    // The host sees C strings: a string ends at a NUL character, once, here.
    const void* nul = std::memchr(text, 0, n);
    if (nul) n = static_cast<size_t>(static_cast<const char*>(nul) - text);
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
    m_saSharedStrings.SetAtGrow(index, text, static_cast<int>(n));
    return 1;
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
