#include "table_stream.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "a1.h"
#include "cell_values.h"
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
      m_format(format),
      m_delimiter(format == OutputFormat::kTsv ? '\t' : ','),
      m_json(format == OutputFormat::kJson || format == OutputFormat::kJsonl) {}

void TableStream::Begin(const TableShape& shape) {
    m_shape = shape;
    if (!m_started) m_cols = std::max(m_cols, shape.cols);
}

bool TableStream::Label(int32_t col, std::string_view text) {
    if (col < 0) return true;
    // Once the head is out, a label could only widen the table or change it.
    if (m_started) return !m_shape.labels && col < m_cols;
    if (static_cast<size_t>(col) >= m_labels.size()) m_labels.resize(static_cast<size_t>(col) + 1);
    m_labels[static_cast<size_t>(col)] = m_text.ToUtf8(text);
    m_cols = std::max(m_cols, col + 1);
    return true;
}

bool TableStream::Cell(const HostCall& call, std::string_view text) {
    if (call.row < 0 || call.col < 0) return true;
    if (call.row != m_row) {
        if (call.row < m_row) return false;
        if (m_row >= 0) WriteGathered();
        m_row = call.row;
    }
    if (call.col >= m_cols) {
        if (m_started) return false;
        m_cols = call.col + 1;
    }
    if (static_cast<size_t>(call.col) >= m_slots.size()) {
        HostCall none{};
        none.row = -1;
        m_slots.resize(static_cast<size_t>(m_cols), none);
    }
    HostCall& slot = m_slots[static_cast<size_t>(call.col)];
    slot = call;
    if (call.type() == cdtText) {
        slot.textOffset = m_rowText.size();
        m_rowText.append(text);
    }
    return true;
}

bool TableStream::Finish(const TableShape& shape) {
    Begin(shape);
    if (m_started && shape.cols > m_cols) return false;
    if (m_row >= 0) {
        WriteGathered();
    } else if (!m_started) {
        WriteHead();
    }
    WriteEmptyRows(std::max(shape.rows, m_nextRow));
    if (m_json && m_format == OutputFormat::kJson) m_sink.Put(m_nextRow > 0 ? "\n]\n" : "]\n");
    return true;
}

void TableStream::WriteHead() {
    m_started = true;
    m_labels.resize(static_cast<size_t>(m_cols));
    HostCall none{};
    none.row = -1;
    m_slots.resize(static_cast<size_t>(m_cols), none);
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

// The rows before the gathered one, then the gathered one.
void TableStream::WriteGathered() {
    if (!m_started) WriteHead();
    WriteEmptyRows(m_row);
    WriteRow(m_row, true);
    m_nextRow = m_row + 1;
    m_rowText.clear();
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

std::string_view TableStream::CellText(const HostCall& call) {
    if (call.type() != cdtText) return std::string_view();
    std::string_view raw = std::string_view(m_rowText).substr(call.textOffset, call.textLength);
    return m_text.View(raw, m_scratch);
}

void TableStream::WriteDelimitedRow(int32_t row, bool withCells) {
    const char* lineEnd = m_format == OutputFormat::kCsv ? "\r\n" : "\n";
    if (!withCells) {
        size_t separators = m_cols > 0 ? static_cast<size_t>(m_cols) - 1 : 0;
        char* p = m_sink.Room(separators + 2);
        std::memset(p, m_delimiter, separators);
        m_sink.Advance(p + separators);
        m_sink.Put(lineEnd);
        return;
    }
    for (int32_t c = 0; c < m_cols; ++c) {
        if (c) m_sink.Put(m_delimiter);
        const HostCall& slot = m_slots[static_cast<size_t>(c)];
        if (slot.row == row) AppendFieldValue(m_sink, slot, CellText(slot), m_delimiter);
    }
    m_sink.Put(lineEnd);
}

void TableStream::WriteJsonRow(int32_t row, bool withCells) {
    bool labels = m_shape.labels;
    if (m_format == OutputFormat::kJson) m_sink.Put(row ? ",\n  " : "\n  ");
    m_sink.Put(labels ? '{' : '[');
    for (int32_t c = 0; c < m_cols; ++c) {
        if (c) m_sink.Put(',');
        if (labels) m_sink.Put(m_keys[static_cast<size_t>(c)]);
        const HostCall* slot = withCells ? &m_slots[static_cast<size_t>(c)] : nullptr;
        if (slot && slot->row == row) {
            AppendJsonValue(m_sink, *slot, CellText(*slot));
        } else {
            m_sink.Put("null");
        }
    }
    m_sink.Put(labels ? '}' : ']');
    if (m_format == OutputFormat::kJsonl) m_sink.Put('\n');
}

}  // namespace tqcli
