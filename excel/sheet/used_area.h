// The used area of a worksheet: the rectangle its DIMENSIONS record gives,
// widened to every value cell of the sheet. Many writers record too small a
// DIMENSIONS (off by one, a few columns short, A1:A1, or all zeros), and a
// host that imports the rectangle offered to it would lose the cells beyond.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "biff/biff_ids.h"
#include "tarquell/wintypes.h"

namespace tq {

class RecordReader;

struct SheetMeasure {
    bool hasDimensions = false;  // a DIMENSIONS record of the sheet was read
    bool reachedEnd = false;     // the walk met the sheet's EOF (or the end of the stream)
    RECT area = {0, 0, -1, -1};  // the used area, empty when nothing is used
};

// The cell records that carry a value; BLANK and MULBLANK only format a cell
// and do not widen the used area.
bool IsValueCellRecord(uint16_t id);

// The first DIMENSIONS record (BIFF8 or BIFF5 layout) into `area`; false when
// the body is too short to hold its fields.
bool ParseDimensions(const char* body, unsigned short length, bool biff8, RECT& area);

// What a walk over a sheet's cell table has found so far: the first
// DIMENSIONS record and the bounds of the value cells.
class UsedAreaCollector {
public:
    explicit UsedAreaCollector(bool biff8) : m_biff8(biff8) {}

    // A record of the sheet's own substream (no BOF or EOF).
    void Add(uint16_t id, const char* body, unsigned short length) {
        if (IsValueCellRecord(id)) {
            AddCell(id, body, length);
        } else if (id == kRecDimensions && !m_hasDimensions) {
            m_hasDimensions = ParseDimensions(body, length, m_biff8, m_dimensions);
        }
    }
    // What a later stretch of the same sheet found: its DIMENSIONS counts when
    // this one has none yet.
    void Merge(const UsedAreaCollector& later);

    bool Biff8() const { return m_biff8; }
    bool HasDimensions() const { return m_hasDimensions; }
    // The DIMENSIONS rectangle widened to the cells; empty when nothing is used.
    RECT Area() const;

    // The bounds of the cells, as a walk keeps them in registers: the bytes
    // it reads are chars, which may alias any member it would store to.
    struct Bounds {
        int32_t top, left, bottom, right;
        void Add(int32_t row, int32_t first, int32_t last) {
            top = row < top ? row : top;
            bottom = row > bottom ? row : bottom;
            left = first < left ? first : left;
            right = last > right ? last : right;
        }
    };
    Bounds Cells() const { return {m_top, m_left, m_bottom, m_right}; }
    void SetCells(const Bounds& b) {
        m_top = b.top;
        m_left = b.left;
        m_bottom = b.bottom;
        m_right = b.right;
    }
    // A record that is no value cell: the first DIMENSIONS counts.
    void AddOther(uint16_t id, const char* body, unsigned short length) {
        if (id == kRecDimensions && !m_hasDimensions) m_hasDimensions = ParseDimensions(body, length, m_biff8, m_dimensions);
    }

private:
    void AddCell(uint16_t id, const char* body, unsigned short length);

    bool m_biff8;
    bool m_hasDimensions = false;
    RECT m_dimensions = {0, 0, -1, -1};
    // Cell rows and columns are 16-bit: the bounds start where no cell is.
    int32_t m_top = INT32_MAX, m_left = INT32_MAX, m_bottom = -1, m_right = -1;
};

// Steps over the records of a cell table whose headers start in [0, limit)
// of the `size` bytes at `data`, adding each to `found`. Returns the offset of
// the first record at or past `limit`, or of the record it stopped at: a BOF
// or EOF, a body longer than any record's, or one not whole in the bytes.
size_t AddCellTable(const char* data, size_t size, size_t limit, UsedAreaCollector& found);

// Walks a worksheet from the first record after its BOF to its EOF: its
// first DIMENSIONS record and the place of every value cell of the sheet's
// own substream (embedded charts are stepped over). A DIMENSIONS record that
// covers every cell gives exactly its own rectangle.
SheetMeasure MeasureSheet(RecordReader& reader, bool biff8);
// The same walk, continuing what `found` holds.
SheetMeasure MeasureSheet(RecordReader& reader, UsedAreaCollector& found);

// The same measurement with worker threads, each walking a part of the
// sheet's records in [first, limit) by positional reads; `reader` stands at
// `first` and takes over where a part ends in something other than cells (a
// BOF, an EOF, a record cut by the end of the stream). False, with the reader
// untouched, when threads would not pay or could not start.
bool MeasureSheetOnThreads(RecordReader& reader, uint64_t first, uint64_t limit, bool biff8, SheetMeasure& out);

}  // namespace tq
