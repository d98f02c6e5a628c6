// The cells of an import copied as the library delivers them, in delivery
// order, so that another thread can turn them into table text: CellBatch
// holds them compactly (a fixed head per cell and the text bytes after it);
// FieldBatch holds the same calls with each value already written as its
// field (FieldWriter), ready for TableStream::Field.
#pragma once

#include <cstddef>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <tarquell/tarquell.h>

#include "field_writer.h"
#include "table_stream.h"
#include "text_sink.h"

namespace tqcli {

// What a call is, beside the cells (whose kind is their CellDataType).
enum CallKind : uint32_t {
    kCallShape = 0x100,  // TableStream::Begin: row = rows, col = cols, length = labels
    kCallLabel = 0x101,  // TableStream::Label with the text
};

class CellBatch {
public:
    // A call as it is kept; for cells and labels `length` bytes of text
    // follow, padded to eight.
    struct Head {
        int32_t row;
        int32_t col;
        uint32_t kind;    // a CellDataType or a CallKind
        uint32_t length;  // text bytes (cdtText cells and labels)
        double number;    // every other cell
    };

    // Room for `bytes` in all without growing.
    void Reserve(size_t bytes) {
        if (m_capacity < bytes) Grow(bytes - m_used);
    }
    bool Empty() const { return m_used == 0; }
    size_t Bytes() const { return m_used; }
    void Clear() { m_used = 0; }

    void AddCell(int32_t row, int32_t col, CellDataType type, double number, std::string_view text) {
        if (type == cdtText) {
            Add(row, col, type, static_cast<uint32_t>(text.size()), 0.0, text.data());
        } else {
            Add(row, col, type, 0, number, nullptr);
        }
    }
    // A cell that is not text, only when it fits without growing.
    bool TryAddNumber(int32_t row, int32_t col, CellDataType type, double number) {
        if (m_capacity - m_used < sizeof(Head)) return false;
        Store(m_bytes.get() + m_used, row, col, type, 0, number);
        m_used += sizeof(Head);
        return true;
    }
    void AddShape(const TableShape& shape);
    void AddLabel(int32_t col, std::string_view text);

    // Calls f(head, text) for every call in order.
    template <class F>
    void ForEach(F&& f) const {
        size_t at = 0;
        while (at < m_used) {
            // Field by field, for the same reason as the stores in Add.
            const char* from = m_bytes.get() + at;
            Head head;
            std::memcpy(&head.row, from + offsetof(Head, row), sizeof head.row);
            std::memcpy(&head.col, from + offsetof(Head, col), sizeof head.col);
            std::memcpy(&head.kind, from + offsetof(Head, kind), sizeof head.kind);
            std::memcpy(&head.length, from + offsetof(Head, length), sizeof head.length);
            std::memcpy(&head.number, from + offsetof(Head, number), sizeof head.number);
            at += sizeof head;
            std::string_view text(m_bytes.get() + at, head.length);
            at += Padded(head.length);
            f(head, text);
        }
    }

private:
    static size_t Padded(size_t length) { return (length + 7) & ~size_t{7}; }
    // The fields are stored one by one: a Head made on the stack and copied
    // whole would be read back before its parts reach the cache.
    void Add(int32_t row, int32_t col, uint32_t kind, uint32_t length, double number, const char* text) {
        size_t need = sizeof(Head) + Padded(length);
        if (m_capacity - m_used < need) Grow(need);
        char* at = m_bytes.get() + m_used;
        Store(at, row, col, kind, length, number);
        if (length) std::memcpy(at + sizeof(Head), text, length);
        m_used += need;
    }
    static void Store(char* at, int32_t row, int32_t col, uint32_t kind, uint32_t length, double number) {
        std::memcpy(at + offsetof(Head, row), &row, sizeof row);
        std::memcpy(at + offsetof(Head, col), &col, sizeof col);
        std::memcpy(at + offsetof(Head, kind), &kind, sizeof kind);
        std::memcpy(at + offsetof(Head, length), &length, sizeof length);
        std::memcpy(at + offsetof(Head, number), &number, sizeof number);
    }
    [[gnu::noinline]] void Grow(size_t need);

    std::unique_ptr<char[]> m_bytes;
    size_t m_used = 0;
    size_t m_capacity = 0;
};

class FieldBatch {
public:
    // Each call of `cells` with the cells' values written by `writer`.
    void Make(const CellBatch& cells, FieldWriter& writer);
    // Hands the calls to the table in order; false at the first it refuses.
    bool Replay(TableStream& table) const;

private:
    struct Entry {
        int32_t row;
        int32_t col;
        uint32_t kind;  // 0 a cell, else a CallKind
        uint32_t end;   // the end of its text in m_text (from the previous entry's end)
    };

    // The shape or a label.
    [[gnu::noinline]] static bool ReplayCall(TableStream& table, const Entry& entry, std::string_view text);

    std::vector<Entry> m_entries;
    TextSink m_text{1 << 16};
};

}  // namespace tqcli
