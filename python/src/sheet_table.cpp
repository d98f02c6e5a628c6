/*
 * Files the cells an import delivers into per-column vectors and one text arena. The import asks
 * TableJunction::ChooseSelection for the sheet and rectangle, which also fixes the table's origin
 * and size, and then hands cells to PutCellValue. That turns text into UTF-8 and passes the cell
 * to SheetTable::Put. Put reads the height to limit how far a column grows, so the selection
 * belongs before the first cell.
 */
#include "sheet_table.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace tqpy {
namespace {

// Text is kept as (offset << 24 | length) in the value's bits: 40 bits of
// arena, 24 of length (a cell's text is at most the transfer buffer).
constexpr int kLengthBits = 24;
// Text of 3 bytes at offset 10 becomes 10 << 24 | 3 = 167772163; masking gives back 3 and shifting
// gives back 10.
constexpr uint64_t kLengthMask = (uint64_t{1} << kLengthBits) - 1;

// The most rows and columns a BIFF sheet has: a rectangle asked beyond them
// holds nothing, and is not laid out past them.
constexpr int64_t kSheetRows = 65536;
constexpr int64_t kSheetCols = 256;

constexpr int32_t kTransferBufferBytes = 1 << 17;

// Both ends count, so 0 to 2 spans 3, and a last before the first gives 0. The sum is made in 64
// bits because 0 to INT32_MAX would overflow 32.
int64_t Span(int32_t first, int32_t last, int64_t most) {
    const int64_t span = static_cast<int64_t>(last) - first + 1;
    return std::max<int64_t>(0, std::min(span, most));
}

}  // namespace

// A negative position is dropped. A second store to the same cell replaces the first but still
// adds to `cells`.
void SheetTable::Put(int32_t row, int32_t col, CellDataType type, double number, std::string_view text) {
    if (row < 0 || col < 0) return;
    if (static_cast<size_t>(col) >= m_columns.size()) m_columns.resize(static_cast<size_t>(col) + 1);
    Column& c = m_columns[static_cast<size_t>(col)];
    const size_t at = static_cast<size_t>(row);
    if (at >= c.types.size()) {
        // Rows arrive in order nearly always: grow by half again.
        size_t room = std::max(at + 1, c.types.size() + c.types.size() / 2);
        // Growth stops at the rectangle's height: with 80 rows held, height 100 and row 80
        // arriving, 120 is cut to 100. A row past the height is still given room.
        if (room > static_cast<size_t>(height) && at < static_cast<size_t>(height)) room = static_cast<size_t>(height);
        c.types.resize(room, kNoCell);
        c.values.resize(room, 0.0);
    }
    if (type == cdtText) {
        const uint64_t offset = m_text.size();
        const size_t length = std::min<size_t>(text.size(), kLengthMask);
        m_text.append(text.data(), length);
        const uint64_t bits = (offset << kLengthBits) | length;
        // Copies the bit pattern; a cast would convert the packed value to a number and lose bits.
        std::memcpy(&number, &bits, sizeof number);
    }
    c.types[at] = static_cast<uint8_t>(type);
    c.values[at] = number;
    filledRows = std::max(filledRows, row + 1);
    filledCols = std::max(filledCols, col + 1);
    ++cells;
}

// The cell must hold text and its column must not be released. The view points into the arena, so
// a later Put of text may invalidate it.
std::string_view SheetTable::TextAt(int32_t row, int32_t col) const {
    uint64_t bits;
    const double value = NumberAt(row, col);
    std::memcpy(&bits, &value, sizeof bits);
    return std::string_view(m_text.data() + (bits >> kLengthBits), static_cast<size_t>(bits & kLengthMask));
}

// Swapping with an empty vector gives the memory back, which clear() need not do. The column keeps
// its place, and TypeAt then answers kNoCell for it.
void SheetTable::ReleaseColumn(int32_t col) {
    if (col < 0 || col >= ColumnCount()) return;
    Column& c = m_columns[static_cast<size_t>(col)];
    std::vector<uint8_t>().swap(c.types);
    std::vector<double>().swap(c.values);
}

TableJunction::TableJunction(SheetTable& table, const TextDecoder& text, int32_t directoryIndex, const RECT* range)
    : TQ_Junction(1), m_table(table), m_text(text), m_directoryIndex(directoryIndex), m_haveRange(range != nullptr),
      m_range(range ? *range : RECT{0, 0, 0, 0}) {
    // Room for the longest text a cell holds (32,767 characters of up to
    // three bytes each), so that none is cut.
    SetExportBuffer(kTransferBufferBytes);
}

int TableJunction::MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const {
    rows = INT32_MAX;
    cols = INT32_MAX;
    return 1;
}

void TableJunction::ChooseSelection(RECT* selection, int32_t* sheet, int* firstRowNames) {
    *sheet = m_directoryIndex;
    // Without a range the caller's selection stands, and the layout below is measured from it.
    if (m_haveRange) *selection = m_range;
    *firstRowNames = 0;
    m_table.top = selection->top;
    m_table.left = selection->left;
    m_table.height = static_cast<int32_t>(Span(selection->top, selection->bottom, kSheetRows));
    m_table.width = static_cast<int32_t>(Span(selection->left, selection->right, kSheetCols));
}

int TableJunction::PutCellValue(int32_t row, int32_t col, void* value, CellDataType type, CellFormatInfo* format) {
    double number = 0;
    std::string_view text;
    if (type == cdtText) {
        if (value) {
            const char* chars = static_cast<const char*>(value);
            const size_t room = static_cast<size_t>(std::max(TransferBufferSize(), 0));
            // A width with a NUL right at it is taken as the length, so NULs inside the text do
            // not cut it; otherwise the scan stops at the buffer's end.
            size_t length = format && format->m_nWidth < room && chars[format->m_nWidth] == '\0'
                                ? format->m_nWidth
                                : strnlen(chars, room);
            m_scratch.clear();
            m_text.AppendUtf8(std::string_view(chars, length), m_scratch);
            text = m_scratch;
        }
    } else if (value) {
        std::memcpy(&number, value, sizeof number);
    }
    try {
        m_table.Put(row, col, type, number, text);
    } catch (const std::bad_alloc&) {
        // The exception ends here and becomes a flag, which OutOfMemory() reports after the stop.
        m_outOfMemory = true;
        return 2;  // stop
    }
    return 1;
}

int TableJunction::GetCellValue(int32_t, int32_t, void**, CellDataType*, CellFormatInfo*) { return 0; }

}  // namespace tqpy
