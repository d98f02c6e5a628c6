// One stretch of a worksheet's records, decoded away from the calling
// thread: what the record loop would do for each record, reduced to entries
// that the calling thread replays in order. Numbers arrive with their type,
// decimals and locale already resolved (the costly part of a numeric cell);
// every other cell record arrives as a reference to its bytes, decoded on
// replay by the loop's own code, and so does a value cell in the row that
// gives the column names. A value cell outside the import rectangle arrives
// as a step of the cursor only. Anything that needs the loop's state
// (a BOF, an EOF, a record cut by the end of the bytes at hand) ends the
// stretch with a stop entry, after which the loop reads on itself.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tarquell/TQ_CArray.h"
#include "tarquell/TQ_Junction.h"

namespace tq {

// 16 bytes: the replay streams a sheet's entries once, on one core, after
// other cores wrote them.
struct SheetEntry {
    // A MULRK is a head followed by one kArrayCell per entry that reaches the
    // host (those in the rectangle's columns). The first four kinds are the
    // bulk of a sheet, replayed in runs.
    enum Kind : uint8_t { kNumber, kText, kStep, kArrayHead, kArrayCell, kRecord, kStop };
    struct Span {
        uint32_t at;      // where the text starts in the stretch's text
        uint32_t length;  // its bytes, all of them
    };
    union {
        double value;        // kNumber, kArrayCell
        Span text;           // kText
        uint32_t cellCount;  // kArrayHead: the kArrayCell entries after it
    };
    uint16_t row;     // kNumber, kText, kArrayCell: the row; kRecord: the record id
    uint16_t col;     // kNumber, kText, kArrayCell: the column; kRecord: the body length
    uint8_t kind;
    uint8_t type;     // kNumber, kArrayCell: the CellDataType; kText: 1 when the text is UTF-8;
                      // kRecord: 1 for a STRING that holds its whole text; kArrayHead: 1 when the
                      // record's row is in the rectangle (the transfer buffer is needed then)
    int8_t decimals;  // kNumber, kArrayCell
    uint8_t locale;   // kNumber, kArrayCell: the locale's place in the decoder's Locales() (a MULRK
                      // entry's is the last format locale of the record's entries so far)
};
static_assert(sizeof(SheetEntry) == 16, "an entry is 16 bytes");

// A stretch's entries, and where each one's record starts in the stretch:
// apart, because the replay reads an offset only when it stops at an entry
// or decodes its record.
class EntryList {
public:
    size_t size() const { return m_entries.size(); }
    const SheetEntry* data() const { return m_entries.data(); }
    uint32_t OffsetOf(size_t i) const { return m_offsets[i]; }
    SheetEntry& operator[](size_t i) { return m_entries[i]; }
    void reserve(size_t n) {
        m_entries.reserve(n);
        m_offsets.reserve(n);
    }
    void clear() { Truncate(0); }
    void Truncate(size_t n) {
        m_entries.resize(n);
        m_offsets.resize(n);
    }
    void Add(const SheetEntry& e, size_t offset) {
        m_entries.push_back(e);
        m_offsets.push_back(static_cast<uint32_t>(offset));
    }

private:
    std::vector<SheetEntry> m_entries;
    std::vector<uint32_t> m_offsets;
};

// The decoded text of a stretch's text cells, one after another. Room is
// made without filling it: a decoder writes it, then says how much it used.
class StretchText {
public:
    size_t size() const { return m_size; }
    const char* data() const { return m_data.get(); }
    void clear() { m_size = 0; }
    void reserve(size_t bytes) { Grow(bytes); }
    // `bytes` writable bytes at the end; Commit keeps what was written.
    char* Room(size_t bytes) {
        if (m_capacity - m_size < bytes) Grow(m_size + bytes);
        return m_data.get() + m_size;
    }
    void Commit(size_t bytes) { m_size += bytes; }

private:
    void Grow(size_t least) {
        if (least <= m_capacity) return;
        const size_t capacity = std::max(least, 2 * m_capacity);
        std::unique_ptr<char[]> data(new char[capacity]);
        if (m_size) std::memcpy(data.get(), m_data.get(), m_size);
        m_data = std::move(data);
        m_capacity = capacity;
    }

    std::unique_ptr<char[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// Where the host wants the sheet's cells, as the import settled it before
// the first: the rectangle, the row whose cells name the columns (-1, which
// no record's row is, when none does), and what a record's row and column
// are moved by to the host's.
struct CellArea {
    RECT selection;
    int32_t labelRow;
    int64_t rowShift, colShift;
};

// What a number's XF makes of it, as the cell decoder resolves it.
struct XFFacts {
    CellDataType type;
    uint32_t localeId;
    int16_t decimals;  // -1: from the value
    uint8_t hasLocale;
    uint8_t localeIndex;  // the place of localeId in the decoder's Locales(), when hasLocale
};

class SegmentDecoder {
public:
    // `classes` holds the facts of XF 0, 1, ...; an XF past them has `unknown`
    // (their localeIndex is set here). The shared strings are only read, and
    // must not change while a decoder uses them.
    SegmentDecoder(std::vector<XFFacts> classes, XFFacts unknown, uint32_t userLocale,
                   const TQ_CStringArray& sharedStrings, bool biff8, CellArea area);

    // False when the XFs have more locales than an entry can name.
    bool Usable() const { return m_locales.size() <= kMaxLocales; }
    // The locales that entries name: the user's first, then those of the
    // XFs' formats.
    const uint32_t* Locales() const { return m_locales.data(); }

    // Decodes the records whose headers start in [from, end) of the `size`
    // bytes at `data`, appending entries; `from` must be a record's start.
    // Returns the offset of the first record at or past `end`, or of the
    // record a stop entry names.
    size_t Decode(const char* data, size_t size, size_t from, size_t end, EntryList& out, StretchText& text) const;

    // Where a record probably starts in [0, limit) of the bytes: the first
    // offset from which a run of records of the kinds and sizes a cell table
    // holds follows. A guess, checked by the caller against where the
    // stretch before ends. `size` when none is found.
    static size_t FindRecordStart(const char* data, size_t size, size_t limit);

private:
    static constexpr size_t kMaxLocales = 256;

    const XFFacts& ClassOf(unsigned short xf) const { return xf < m_classes.size() ? m_classes[xf] : m_unknown; }
    // Whether a value cell at the head of `body` needs no more than a step
    // of the cursor, or the loop's own code (a column name, a place outside
    // the host's 32-bit sheet), instead of a value entry; if so, its entry
    // is added.
    bool AddedAsStepOrRecord(unsigned short id, const char* body, unsigned short length, size_t offset,
                             EntryList& out) const;
    // The entries of one record that the loop would decode in the sheet.
    void DecodeRecord(unsigned short id, const char* body, unsigned short length, size_t at, EntryList& out,
                      StretchText& text) const;
    // AddNumber and AddArray: false when a number's decimals do not fit an
    // entry, or (AddArray) the record's cells are column names or lie
    // outside the host's sheet; nothing is added then.
    bool AddNumber(const char* body, double value, unsigned short xf, bool typed, CellDataType type, size_t offset,
                   EntryList& out) const;
    bool AddArray(const char* body, unsigned short length, size_t offset, EntryList& out) const;
    // False when the record is left to the loop (an index past the table).
    bool AddText(unsigned short id, const char* body, unsigned short length, size_t offset, EntryList& out,
                 StretchText& text) const;

    std::vector<XFFacts> m_classes;
    XFFacts m_unknown;
    uint32_t m_userLocale;
    const TQ_CStringArray& m_sharedStrings;
    bool m_biff8;
    CellArea m_area;
    std::vector<uint32_t> m_locales;
};

}  // namespace tq
