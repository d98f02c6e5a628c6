/*
 * Turns cells arriving in row order into delimited or JSON text while holding at most one row. The
 * first row is gathered, because its later cells may still widen the table; when it ends,
 * WriteHead fixes the width. Later rows go straight to the sink until a cell comes out of column
 * order, which moves that row back into m_gathered. A slot counts only if its row number is the
 * current one, so slots need no clearing between rows. Finish comes last: it ends the open row,
 * pads the table and closes it.
 */
#include "table_stream.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "a1.h"
#include "text_format.h"

namespace tqcli {
namespace {

// The JSON keys of a labelled table: labels, else the column letter; repeats numbered.
std::vector<std::string> JsonKeys(const std::vector<std::string>& labels) {
    std::vector<std::string> keys;
    std::set<std::string> taken;
    for (size_t c = 0; c < labels.size(); ++c) {
        std::string base = labels[c];
        if (base.empty()) base = ColumnName(static_cast<int32_t>(c));
        std::string key = base;
        // The suffix is tried against every key taken so far, so numbered keys cannot collide: the
        // labels A, A, A_2 become A, A_2, A_2_2.
        for (int n = 2; taken.count(key); ++n) key = base + "_" + std::to_string(n);
        taken.insert(key);
        keys.push_back(key);
    }
    return keys;
}

}  // namespace

TableStream::TableStream(TextSink& sink, const TextDecoder& text, OutputFormat format)
    : m_sink(sink),
      m_text(text),
      m_writer(text, format),
      m_format(format),
      m_delimiter(format == OutputFormat::kTsv ? '\t' : ','),
      m_json(format == OutputFormat::kJson || format == OutputFormat::kJsonl) {}

void TableStream::Begin(const TableShape& shape) {
    // Once the head is written, labels must keep the value it had then, because each row uses it
    // to decide whether to index m_keys.
    m_shape = shape;
    if (!m_started) m_cols = std::max(m_cols, shape.cols);
}

bool TableStream::Label(int32_t col, std::string_view text) {
    // A negative column lies outside the table. It counts as handled, so the caller does not make
    // the table again because of it.
    if (col < 0) return true;
    // Once the head is out, a label could only widen the table or change it.
    if (m_started) return !m_shape.labels && col < m_cols;
    if (static_cast<size_t>(col) >= m_labels.size()) m_labels.resize(static_cast<size_t>(col) + 1);
    m_labels[static_cast<size_t>(col)] = m_text.ToUtf8(text);
    m_cols = std::max(m_cols, col + 1);
    return true;
}

bool TableStream::Cell(int32_t row, int32_t col, CellDataType type, double number, std::string_view text) {
    // The buffer is reused from cell to cell. Field copies the view into the sink or m_gathered
    // before it returns, so truncating here is enough.
    m_field.Truncate(0);
    m_writer.Append(m_field, type, number, text);
    return Field(row, col, m_field.Pending());
}

bool TableStream::OtherCell(int32_t row, int32_t col, std::string_view field) {
    if (row < 0 || col < 0) return true;
    // A new row number first ends the row before it. A number below the current row is refused
    // before anything is written.
    if (row != m_row && !StartRow(row)) return false;
    // Up to the end of the first row a cell may widen the table: column 5 in a table of three
    // columns makes it six wide. After that the width shows in text already written.
    if (col >= m_cols) {
        if (m_started) return false;
        m_cols = col + 1;
    }
    // StartRow may just have made this row a straight one, which Field could not know, so the
    // column order is tested again here.
    if (m_straight) {
        if (col > m_lastCol) {
            WriteStraight(col, field);
            return true;
        }
        StopWritingStraight();
    }
    Gather(col, field);
    return true;
}

void TableStream::WriteStraight(int32_t col, std::string_view field) {
    FillTo(col);
    // Measured after FillTo, so that the separators and the key stay outside the slot and only the
    // value is copied if the row is rebuilt.
    size_t begin = m_sink.Size() - m_rowStart;
    m_sink.Put(field);
    NoteStraight(col, begin);
}

void TableStream::NoteStraight(int32_t col, size_t begin) {
    Slot& slot = m_slots[static_cast<size_t>(col)];
    slot.row = m_row;
    slot.begin = static_cast<uint32_t>(begin);
    slot.end = static_cast<uint32_t>(m_sink.Size() - m_rowStart);
    m_lastCol = col;
}

bool TableStream::Finish(const TableShape& shape) {
    Begin(shape);
    // Begin leaves m_cols alone once the head is out, which is why a shape that is too wide can
    // still be noticed here.
    if (m_started && shape.cols > m_cols) return false;
    if (m_row >= 0) {
        // EndRow writes the head itself if the first row is still open. With no cell at all the
        // head is written below, so an empty table still gets its header line or bracket.
        EndRow();
    } else if (!m_started) {
        WriteHead();
    }
    // If the last cell was in row 3 and the shape asks for 10 rows, rows 4 to 9 are written empty.
    // Cells beyond the shape's rows keep their place.
    WriteEmptyRows(std::max(shape.rows, m_nextRow));
    if (m_json && m_format == OutputFormat::kJson) m_sink.Put(m_nextRow > 0 ? "\n]\n" : "]\n");
    return true;
}

bool TableStream::StartRow(int32_t row) {
    if (row < m_row) return false;
    if (m_row >= 0) EndRow();
    m_row = row;
    // The first row is gathered: until it ends, the columns may still grow.
    m_straight = m_started;
    if (m_straight) {
        // The skipped rows must be out before m_rowStart is taken, since everything from that
        // position on is removed if the row has to be gathered after all.
        WriteEmptyRows(row);
        m_rowStart = m_sink.Size();
        m_lastCol = -1;
        WriteRowStart(row);
    }
    return true;
}

void TableStream::EndRow() {
    if (m_straight) {
        if (m_json) {
            for (int32_t c = m_lastCol + 1; c < m_cols; ++c) {
                if (c) m_sink.Put(',');
                if (m_shape.labels) m_sink.Put(m_keys[static_cast<size_t>(c)]);
                m_sink.Put("null");
            }
        } else {
            // With five columns and column 2 written last, 4 - 2 = 2 delimiters are still due.
            PutDelimiters(std::max(m_cols - 1, 0) - std::max(m_lastCol, 0));
        }
        WriteRowEnd();
        // The boundary is marked only when the row is complete. Until then StopWritingStraight
        // needs the whole row still pending in the sink, from m_rowStart on.
        m_sink.Boundary();
        m_straight = false;
    } else {
        // The order matters for a first cell in, say, row 4: the head, then rows 0 to 3 empty,
        // then the row itself. For later rows StartRow has already filled the gap.
        if (!m_started) WriteHead();
        WriteEmptyRows(m_row);
        WriteRow(m_row, true);
        m_gathered.Truncate(0);
    }
    m_nextRow = m_row + 1;
}

// What stands between the last value written straight and column col's:
// the columns skipped, then the separator (and key) of col.
void TableStream::FillTo(int32_t col) {
    if (!m_json) {
        // Going from column 2 to column 5 takes three delimiters. At the start of a row m_lastCol
        // is -1 and counts as 0, because no delimiter stands before column 0.
        PutDelimiters(col - std::max(m_lastCol, 0));
        return;
    }
    for (int32_t c = m_lastCol + 1; c < col; ++c) {
        if (c) m_sink.Put(',');
        if (m_shape.labels) m_sink.Put(m_keys[static_cast<size_t>(c)]);
        m_sink.Put("null");
    }
    if (col) m_sink.Put(',');
    if (m_shape.labels) m_sink.Put(m_keys[static_cast<size_t>(col)]);
}

void TableStream::PutDelimiters(int32_t count) {
    if (count == 1) {
        m_sink.Put(m_delimiter);
    } else if (count > 0) {
        char* p = m_sink.Room(static_cast<size_t>(count));
        std::memset(p, m_delimiter, static_cast<size_t>(count));
        m_sink.Advance(p + count);
    }
}

// A cell out of column order: the values written straight move to
// m_gathered (the slots' offsets from the row's start stay right there) and
// the row is taken back from the sink, to be written whole when it ends.
void TableStream::StopWritingStraight() {
    m_gathered.Truncate(0);
    // The moved text includes the row's opening, keys and separators. They are not written again
    // from here, since WriteRow copies only the ranges of the slots.
    m_gathered.Put(m_sink.Pending().substr(m_rowStart));
    m_sink.Truncate(m_rowStart);
    m_straight = false;
}

void TableStream::Gather(int32_t col, std::string_view field) {
    if (static_cast<size_t>(col) >= m_slots.size()) m_slots.resize(static_cast<size_t>(col) + 1);
    size_t begin = m_gathered.Size();
    m_gathered.Put(field);
    // A second value for the same column just redirects the slot; the earlier text stays in
    // m_gathered but nothing points to it any more.
    Slot& slot = m_slots[static_cast<size_t>(col)];
    slot.row = m_row;
    slot.begin = static_cast<uint32_t>(begin);
    slot.end = static_cast<uint32_t>(m_gathered.Size());
}

void TableStream::WriteHead() {
    m_started = true;
    m_labels.resize(static_cast<size_t>(m_cols));
    // From here on there is a slot for every column, which lets the straight writers index m_slots
    // without a size check.
    m_slots.resize(static_cast<size_t>(m_cols));
    if (m_format == OutputFormat::kJson) m_sink.Put('[');
    if (!m_shape.labels) return;
    if (m_json) {
        for (const std::string& key : JsonKeys(m_labels)) {
            TextSink quoted;
            AppendJsonString(quoted, key);
            quoted.Put(':');
            m_keys.emplace_back(quoted.Pending());
        }
        return;
    }
    if (m_cols == 0) return;
    for (int32_t c = 0; c < m_cols; ++c) {
        if (c) m_sink.Put(m_delimiter);
        AppendDelimitedField(m_sink, m_labels[static_cast<size_t>(c)], m_delimiter);
    }
    m_sink.Put(m_format == OutputFormat::kCsv ? "\r\n" : "\n");
}

void TableStream::WriteEmptyRows(int32_t end) {
    for (; m_nextRow < end; ++m_nextRow) WriteRow(m_nextRow, false);
}

void TableStream::WriteRow(int32_t row, bool withCells) {
    if (m_json) {
        WriteJsonRow(row, withCells);
    } else {
        WriteDelimitedRow(row, withCells);
    }
    m_sink.Boundary();
}

void TableStream::WriteRowStart(int32_t row) {
    if (!m_json) return;
    // The comma goes before a row, so the last one needs no special case. Gaps are filled with
    // empty rows, so row 0 is the first one written and its number tells it apart.
    if (m_format == OutputFormat::kJson) m_sink.Put(row ? ",\n  " : "\n  ");
    m_sink.Put(m_shape.labels ? '{' : '[');
}

void TableStream::WriteRowEnd() {
    if (!m_json) {
        m_sink.Put(m_format == OutputFormat::kCsv ? std::string_view("\r\n") : std::string_view("\n"));
        return;
    }
    m_sink.Put(m_shape.labels ? '}' : ']');
    if (m_format == OutputFormat::kJsonl) m_sink.Put('\n');
}

void TableStream::WriteDelimitedRow(int32_t row, bool withCells) {
    if (!withCells) {
        PutDelimiters(std::max(m_cols - 1, 0));
        WriteRowEnd();
        return;
    }
    std::string_view gathered = m_gathered.Pending();
    for (int32_t c = 0; c < m_cols; ++c) {
        if (c) m_sink.Put(m_delimiter);
        const Slot& slot = m_slots[static_cast<size_t>(c)];
        if (slot.row == row) m_sink.Put(gathered.substr(slot.begin, slot.end - slot.begin));
    }
    WriteRowEnd();
}

void TableStream::WriteJsonRow(int32_t row, bool withCells) {
    WriteRowStart(row);
    std::string_view gathered = m_gathered.Pending();
    for (int32_t c = 0; c < m_cols; ++c) {
        if (c) m_sink.Put(',');
        if (m_shape.labels) m_sink.Put(m_keys[static_cast<size_t>(c)]);
        const Slot* slot = withCells ? &m_slots[static_cast<size_t>(c)] : nullptr;
        if (slot && slot->row == row) {
            m_sink.Put(gathered.substr(slot->begin, slot->end - slot->begin));
        } else {
            m_sink.Put("null");
        }
    }
    WriteRowEnd();
}

}  // namespace tqcli
