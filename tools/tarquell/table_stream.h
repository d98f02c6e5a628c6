// `cat` output: the host worksheet the import fills, as CSV, TSV, a JSON
// array or JSON Lines, written row by row as the cells arrive.
//
// The table has the rows and columns of the host worksheet from row 0 and
// column 0 (so --start leaves empty rows and columns before the data) to the
// end of the imported rectangle. Cells without a value are empty fields in
// CSV/TSV and null in JSON. A position delivered twice keeps the later value.
//
// CSV: comma-separated, RFC 4180 quoting, CRLF line ends. TSV: the same
// quoting with tabs, LF line ends. With first-row labels, CSV/TSV start with
// a header line of the labels; JSON rows become objects keyed by label (a
// column without a label is keyed by its column letter, a repeated label gets
// "_2", "_3", ...). Without labels, JSON rows are arrays.
//
// Only the row being written is kept: after the first row, cells in column
// order go straight to the sink. Cells must come in row order (within
// a row, any order); a cell for a row already written, or anything that
// would change text already written (a label after the first row, a column
// beyond the table's width), is refused: the caller then makes the table
// again from the calls in order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "field_writer.h"
#include "host_call.h"
#include "options.h"
#include "text_decode.h"
#include "text_sink.h"

namespace tqcli {

struct TableShape {
    int32_t rows = 0;  // host rows to write, at least
    int32_t cols = 0;  // host columns to write, at least
    bool labels = false;
};

class TableStream {
public:
    TableStream(TextSink& sink, const TextDecoder& text, OutputFormat format);

    // The least the table covers (called again by Finish).
    void Begin(const TableShape& shape);
    // The text as the library passed it. false: too late, see above.
    bool Label(int32_t col, std::string_view text);
    // number: the value of every type but cdtText; text: the text of a
    // cdtText cell as the library passed it. Written as its field, then as Field.
    bool Cell(int32_t row, int32_t col, CellDataType type, double number, std::string_view text);
    bool Cell(const HostCall& call, std::string_view text) {
        return Cell(call.row, call.col, call.type(), call.type() == cdtText ? 0.0 : call.number, text);
    }
    // The same with the value's field text already made (FieldWriter, with
    // the table's text decoder and format).
    bool Field(int32_t row, int32_t col, std::string_view field) {
        // Nearly every cell: the next in column order of a row written straight.
        if (m_straight && row == m_row && col > m_lastCol && col < m_cols) {
            if (!m_json && col == m_lastCol + 1) {
                PutNextField(col, field);
            } else {
                WriteStraight(col, field);
            }
            return true;
        }
        return OtherCell(row, col, field);
    }
    // Writes the rows still due and the end. false when the shape is wider
    // than the columns already written.
    bool Finish(const TableShape& shape);

private:
    // Where a cell's text of the current row lies: in the sink from the
    // row's start (written straight), or in m_gathered.
    struct Slot {
        int32_t row = -1;  // the slot holds a cell of this row only
        uint32_t begin = 0;
        uint32_t end = 0;
    };

    // Every other cell; out of line, so that the callers of Field stay small.
    [[gnu::noinline]] bool OtherCell(int32_t row, int32_t col, std::string_view field);
    void WriteStraight(int32_t col, std::string_view field);
    // CSV/TSV: the field of the column after the last, with its separator.
    void PutNextField(int32_t col, std::string_view field) {
        size_t separator = col > 0 ? 1 : 0;
        uint32_t begin = static_cast<uint32_t>(m_sink.Size() + separator - m_rowStart);
        char* p = m_sink.Room(field.size() + 1);
        *p = m_delimiter;
        p += separator;
        std::memcpy(p, field.data(), field.size());
        m_sink.Advance(p + field.size());
        Slot& slot = m_slots[static_cast<size_t>(col)];
        slot.row = m_row;
        slot.begin = begin;
        slot.end = begin + static_cast<uint32_t>(field.size());
        m_lastCol = col;
    }
    // A value written straight for col from `begin` (from the row's start) to the sink's end.
    void NoteStraight(int32_t col, size_t begin);
    bool StartRow(int32_t row);
    void EndRow();
    void Gather(int32_t col, std::string_view field);
    void StopWritingStraight();
    // Kept out of the straight writer, which then saves fewer registers.
    [[gnu::noinline]] void FillTo(int32_t col);
    void PutDelimiters(int32_t count);
    void WriteHead();
    void WriteEmptyRows(int32_t end);
    void WriteRow(int32_t row, bool withCells);
    void WriteDelimitedRow(int32_t row, bool withCells);
    void WriteJsonRow(int32_t row, bool withCells);
    void WriteRowStart(int32_t row);
    void WriteRowEnd();

    TextSink& m_sink;
    const TextDecoder& m_text;
    FieldWriter m_writer;
    OutputFormat m_format;
    char m_delimiter;
    bool m_json;
    TableShape m_shape;
    int32_t m_cols = 0;
    bool m_started = false;  // the head is written; the columns are fixed
    int32_t m_row = -1;      // the row being gathered, -1 before the first cell
    int32_t m_nextRow = 0;   // the first row not yet written
    // Once the columns are fixed, a row's cells in column order go straight
    // to the sink; the first cell out of that order moves what the row has
    // into m_gathered, and the row is written from the slots when it ends.
    bool m_straight = false;
    int32_t m_lastCol = -1;  // straight: the last column written in the row
    size_t m_rowStart = 0;   // straight: where the row starts in the sink
    std::vector<Slot> m_slots;  // by column
    TextSink m_gathered;        // the values of the gathered row as written
    TextSink m_field{256};      // the field Cell writes
    std::vector<std::string> m_labels;  // UTF-8, by column
    std::vector<std::string> m_keys;    // JSON object keys, quoted, with ':'
};

}  // namespace tqcli
