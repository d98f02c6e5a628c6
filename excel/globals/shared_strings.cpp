// The shared string table: the SST record and the CONTINUE records after it
// read as one byte sequence, each string decoded once and kept as UTF-8.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "biff/biff_ids.h"
#include "biff/le_reader.h"
#include "biff/record_reader.h"
#include "excel/globals/sst_text.h"
#include "excel/globals/sst_threads.h"
#include "biff/utf8_text.h"
#include "excel/filter_core.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace {

// A string takes at least its 3-byte header, so a record body cannot back
// more strings than a third of its bytes; reservations follow what has been
// read, never the count the SST claims.
constexpr int32_t kMinStringBytes = 3;

using tq::sst::kWriteSlack;

// The usual string, quicker than through LoadSharedString: no formatting
// runs, no phonetic data, header and characters wholly in the record at
// `position`. Returns 1 when it is stored as entry `index` (and `position`
// moved past it), 0 when the store is refused, -1 for any other string,
// with nothing done: that one goes the general way.
int StoreWholeString(TQ_CStringArray& table, int32_t index, const char* body, size_t length, size_t& position) {
    tq::sst::StringHeader h;
    if (!tq::sst::ReadWholeStringHeader(body, length, position, h)) return -1;
    char* const text = table.PrepareText(static_cast<int>(3 * size_t{h.cch} + kWriteSlack));
    const size_t at = position + h.headerBytes;
    const char* chars = body + at;
    tq::TextState state;
    size_t n = h.width == 2 ? tq::PutUtf16(chars, h.cch, length - at, text, tq::kUnboundedRoom, state)
                            : tq::PutLatin1(chars, h.cch, length - at, text, tq::kUnboundedRoom, state);
    n += tq::FinishUtf16(text + n, tq::kUnboundedRoom, state);
    position = at + h.cch * h.width;
    return table.StorePreparedText(index, static_cast<int>(n)) ? 1 : 0;
}

}  // namespace

int TQ_ExcelFilter::ProcessSharedStringTable(IStream* stream, char* body, unsigned short length) {
    tq::RecordReader reader(stream);
    return reader.Ready() ? tq::FilterCore::ReadSharedStrings(*this, reader, body, length) : 0;
}

int tq::FilterCore::ReadSharedStrings(TQ_ExcelFilter& f, RecordReader& reader, const char* body,
                                      unsigned short length) {
    TQ_CStringArray& table = f.m_saSharedStrings;
    int32_t count = 0;
    LEReader header(body, length);
    if (!header.Skip(4) || !header.I32(count)) return 0;
    if (count <= 0) return 1;
    // A large table goes to threads; should they fail, the records are read
    // again from the SST's end, from a copy of its body.
    std::vector<char> first;
    uint64_t afterBody = 0;
    STATSTG stat = {};
    if (sst::ThreadsWanted(count) && reader.Position(afterBody) &&
        SUCCEEDED(reader.Stream()->Stat(&stat, STATFLAG_NONAME))) {
        const uint64_t left = stat.cbSize.QuadPart > afterBody ? stat.cbSize.QuadPart - afterBody : 0;
        const int64_t plausible = static_cast<int64_t>((left + length) / kMinStringBytes);
        auto next = [&reader](const char*& b, size_t& l) {
            unsigned short n = 0;
            if (!NextContinueRecord(reader, b, n)) return false;
            l = n;
            return true;
        };
        try {
            first.assign(body, body + length);
        } catch (...) {
            return 0;
        }
        const sst::ThreadedLoad load = sst::LoadThreaded(table, count, plausible, first.data(), length, next);
        if (load == sst::ThreadedLoad::kLoaded) return 1;
        if (load == sst::ThreadedLoad::kFailed && reader.Seek(afterBody) != S_OK) return 0;
        body = first.data();
    }
    int32_t reserved = table.GetSize();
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
                table.SetSize(reserved, -1);
            }
            // Entries 0 to i - 1 are stored, so index i is always one LoadSharedString takes.
            size_t next = static_cast<size_t>(position);
            const int whole = StoreWholeString(table, i, body, length, next);
            if (whole == 0) return 0;
            if (whole == 1) {
                position = static_cast<int32_t>(next);
                continue;
            }
            if (!LoadSharedString(f, reader, i, body, length, position)) return 0;
        }
    } catch (...) {
        return 0;
    }
    return 1;
}

int TQ_ExcelFilter::LoadSharedString(IStream* stream, int32_t index, char* buffer, unsigned short& length,
                                     int32_t& position) {
    tq::RecordReader reader(stream, tq::RecordReader::kReadExact);
    if (!reader.Ready()) return 0;
    const char* body = buffer;
    int result = 0;
    try {
        result = tq::FilterCore::LoadSharedString(*this, reader, index, body, length, position);
    } catch (...) {
        result = 0;  // no room for the text
    }
    // The caller goes on parsing from the record the string ended in.
    if (body != buffer) std::memcpy(buffer, body, length);
    return result;
}

int tq::FilterCore::LoadSharedString(TQ_ExcelFilter& f, RecordReader& reader, int32_t index, const char*& buffer,
                                     unsigned short& length, int32_t& position) {
    TQ_CStringArray& table = f.m_saSharedStrings;
    sst::StringHeader h;
    if (position < 0 || !sst::ReadStringHeader(buffer, length, static_cast<size_t>(position), h)) return 0;
    // The text goes straight into the table's storage: three bytes of UTF-8
    // a unit at most, whichever width its piece has (an unpaired surrogate's
    // U+FFFD included).
    char* const text = table.PrepareText(3 * int32_t{h.cch} + static_cast<int32_t>(kWriteSlack));
    auto next = [&reader, &length](const char*& b, size_t& l) {
        if (!NextContinueRecord(reader, b, length)) return false;
        l = length;
        return true;
    };
    size_t bodyLength = length;
    size_t at = static_cast<size_t>(position);
    size_t n = 0;
    if (!sst::WalkString(next, buffer, bodyLength, at, h, text, n)) return 0;
    position = static_cast<int32_t>(at);
    if (index < 0 || index > table.GetUpperBound() + 1) return 0;
    return table.StorePreparedText(index, static_cast<int>(n)) ? 1 : 0;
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
    tq::RecordReader reader(stream, tq::RecordReader::kReadExact);
    if (!reader.Ready()) return 0;
    const char* body = nullptr;
    if (!tq::FilterCore::NextContinueRecord(reader, body, length)) return 0;
    std::memcpy(buffer, body, length);
    return 1;
}

int tq::FilterCore::NextContinueRecord(RecordReader& reader, const char*& body, unsigned short& length) {
    unsigned short nextLength = 0, id = 0;
    if (reader.Header(id, nextLength) != 0) return 0;
    if (id != kRecContinue) {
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
