/*
 * Packs calls into one growing byte buffer, then turns them into finished field text that can be
 * replayed into a table. CellBatch collects the calls, FieldBatch::Make formats them in the same
 * order, and FieldBatch::Replay passes them on. Make replaces the previous contents, so a
 * FieldBatch can be used again.
 */
#include "cell_batch.h"

#include <algorithm>


namespace tqcli {

void CellBatch::AddShape(const TableShape& shape) {
    // A shape borrows the head of a cell: rows and columns take the position fields, and the label
    // flag travels as the number.
    Add(shape.rows, shape.cols, kCallShape, 0, shape.labels ? 1.0 : 0.0, nullptr);
}

void CellBatch::AddLabel(int32_t col, std::string_view text) {
    Add(0, col, kCallLabel, static_cast<uint32_t>(text.size()), 0.0, text.data());
}

void CellBatch::Grow(size_t need) {
    // At least doubling keeps repeated appends cheap, and the 64 KiB floor avoids a run of small
    // early allocations.
    size_t wanted = std::max({m_used + need, 2 * m_capacity, size_t{1} << 16});
    std::unique_ptr<char[]> bytes(new char[wanted]);
    if (m_used) std::memcpy(bytes.get(), m_bytes.get(), m_used);
    m_bytes = std::move(bytes);
    m_capacity = wanted;
}

void FieldBatch::Make(const CellBatch& cells, FieldWriter& writer) {
    m_entries.clear();
    m_text.Truncate(0);
    cells.ForEach([&](const CellBatch::Head& head, std::string_view text) {
        // All cell types collapse to kind 0, since the type no longer matters once the value is
        // text.
        uint32_t kind = 0;
        if (head.kind < kCallShape) {
            writer.Append(m_text, static_cast<CellDataType>(head.kind), head.number, text);
        } else {
            kind = head.kind;
            if (kind == kCallShape) {
                m_text.Put(head.number != 0 ? '1' : '0');
            } else {
                m_text.Put(text);
            }
        }
        // Filled in place: an Entry made apart and copied whole would be read
        // back before its parts' stores have settled.
        Entry& entry = m_entries.emplace_back();
        entry.row = head.row;
        entry.col = head.col;
        entry.kind = kind;
        // Only the end is kept: a shape "1" followed by a label "Name" gives ends 1 and 5, so
        // Replay reads the label from bytes 1 to 5.
        entry.end = static_cast<uint32_t>(m_text.Size());
    });
}

bool FieldBatch::Replay(TableStream& table) const {
    const char* text = m_text.Pending().data();
    uint32_t begin = 0;
    for (const Entry& entry : m_entries) {
        std::string_view piece(text + begin, entry.end - begin);
        begin = entry.end;
        if (entry.kind == 0) {
            if (!table.Field(entry.row, entry.col, piece)) return false;
        } else if (!ReplayCall(table, entry, piece)) {
            return false;
        }
    }
    return true;
}

bool FieldBatch::ReplayCall(TableStream& table, const Entry& entry, std::string_view text) {
    if (entry.kind == kCallShape) {
        table.Begin(TableShape{entry.row, entry.col, text == "1"});
        return true;
    }
    return table.Label(entry.col, text);
}

}  // namespace tqcli
