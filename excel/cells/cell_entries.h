// What the cell decoder makes of a worksheet's records and the delivery
// hands to the host: one entry per cell record (a MULRK gives a head and one
// entry per cell that reaches the host), in stream order, with the text of
// text cells beside them. Numbers arrive with their type, decimals and
// locale resolved; where a cell lands (a value, a column name, nowhere) is
// settled by the decoder, from the import's CellArea.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tarquell/wintypes.h"

namespace tq {

// 16 bytes: a sheet's entries are written once and streamed once.
struct SheetEntry {
    enum Kind : uint8_t {
        // The bulk of a sheet, delivered in runs: each but the head steps the
        // cursor first.
        kNumber,     // a value cell: value, type, decimals, locale
        kText,       // a text cell: text; type 1 when the text is UTF-8
        kStep,       // a cell record outside the rectangle, or too short for a value
        kArrayHead,  // a MULRK's row (row, first column in col), followed by cellCount
                     // kArrayCell or kArrayWide entries (col: the offset from the
                     // first); type 0 when the row reaches no cell (nor the transfer
                     // buffer), 1 for value cells, 2 for column names. A cell
                     // record too short to name a cell is an empty head too.
        kArrayCell,  // value, type, decimals, locale
        kArrayWide,  // as kArrayCell, the facts in the text (WideFacts)
        // One at a time.
        kNumberWide,   // as kNumber, the facts in the text (WideFacts)
        kLabelNumber,  // a number in the row of column names: value
        kLabelText,    // a text in that row: text, type
        kPlaceless,    // a cell of the rectangle that has no place in the host's sheet
        kBadIndex,     // a LABELSST whose index lies past the shared strings
        kFormulaText,  // a FORMULA whose text follows in a STRING record: row, col,
                       // and the cell it becomes without one (deferred)
        kString,       // a STRING record: body length in col; type 1 when it holds
                       // its whole text (no CONTINUE record to read)
        kNone,         // a record of the cell set without a value of its own (SST,
                       // EXTSST, SHRFMLA): it leaves a waiting formula waiting
        kStop,         // a record the loop reads itself (a BOF, an EOF, one cut
                       // by the end of the bytes at hand)
    };
    struct Span {
        uint32_t at;      // where the text starts in the entries' text
        uint32_t length;  // its bytes, all of them
    };
    struct Deferred {
        int16_t decimals;  // of a cell without a value
        uint8_t kind;      // kNumber, kNumberWide, kLabelNumber or kPlaceless
    };
    union {
        double value;
        Span text;
        uint32_t cellCount;
        Deferred deferred;
    };
    uint16_t row;
    uint16_t col;
    uint8_t kind;
    uint8_t type;     // the CellDataType of a number
    int8_t decimals;
    uint8_t locale;   // the locale's place in the decoder's Locales()
};
static_assert(sizeof(SheetEntry) == 16, "an entry is 16 bytes");

// The facts of a number that an entry cannot hold, in the entries' text.
struct WideFacts {
    double value;
    uint32_t locale;
    int16_t decimals;
};

// Entries, and where each one's record body starts in the decoded bytes:
// apart, because the delivery reads an offset only when it stops at an
// entry or reads its record.
class EntryList {
public:
    size_t size() const { return m_size; }
    const SheetEntry* data() const { return m_entries.get(); }
    uint32_t BodyAt(size_t i) const { return m_offsets[i]; }
    SheetEntry& operator[](size_t i) { return m_entries[i]; }
    void reserve(size_t n) {
        if (n > m_capacity) Grow(n);
    }
    void clear() { m_size = 0; }
    void Add(const SheetEntry& e, size_t body) {
        if (m_size == m_capacity) Grow(m_size + 1);
        m_entries[m_size] = e;
        m_offsets[m_size] = static_cast<uint32_t>(body);
        ++m_size;
    }

private:
    void Grow(size_t least) {
        const size_t capacity = std::max(least, 2 * m_capacity);
        std::unique_ptr<SheetEntry[]> entries(new SheetEntry[capacity]);
        std::unique_ptr<uint32_t[]> offsets(new uint32_t[capacity]);
        if (m_size) {
            std::memcpy(entries.get(), m_entries.get(), m_size * sizeof(SheetEntry));
            std::memcpy(offsets.get(), m_offsets.get(), m_size * sizeof(uint32_t));
        }
        m_entries = std::move(entries);
        m_offsets = std::move(offsets);
        m_capacity = capacity;
    }

    std::unique_ptr<SheetEntry[]> m_entries;
    std::unique_ptr<uint32_t[]> m_offsets;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// The decoded text of the entries, one after another. Room is made without
// filling it: a decoder writes it, then says how much it used.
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
// no record's row is, when none does), and the host's first row and column.
// The one rule of where a cell lands.
struct CellArea {
    RECT selection;
    int32_t labelRow;
    int32_t startRow, startCol;

    bool Contains(int64_t row, int64_t col) const {
        return selection.top <= row && row <= selection.bottom && selection.left <= col && col <= selection.right;
    }
    bool RowInside(int64_t row) const { return selection.top <= row && row <= selection.bottom; }
    // The host's row of a data row and column of a record's column, exactly;
    // a cell has a place when both lie in [0, INT32_MAX] (a hostile
    // DIMENSIONS record or a start near the end of the range can put them
    // outside, where the host has no cell).
    int64_t HostRow(int64_t row) const {
        return int64_t{startRow} + row - selection.top - (labelRow >= 0 ? 1 : 0);
    }
    int64_t HostCol(int64_t col) const { return int64_t{startCol} + col - selection.left; }
    static bool Fits(int64_t host) { return host >= 0 && host <= INT32_MAX; }
};

}  // namespace tq
