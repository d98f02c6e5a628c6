/*
 * Writes recorded host calls either as a finished table or as a log. For a table, BuildGrid sorts
 * pointers to the cells into row-major order, one per position, and ForEachRow walks all positions
 * with a single cursor, calling back into the delimited or the JSON writer. The grid points into
 * the junction, so its calls must stay in place until the table is written. The log needs no grid:
 * it writes each call as it came, repeated and negative positions included.
 */
#include "table_writer.h"

#include <algorithm>
#include <set>
#include <vector>

#include "a1.h"
#include "cell_values.h"
#include "text_format.h"

namespace tqcli {
namespace {

struct Grid {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<std::string> labels;      // UTF-8, one per column ("" without)
    std::vector<const HostCall*> cells;   // in row-major order, one per position
};

// Row first, then column: (1, 9) comes before (2, 0). Two cells for one position rank as equal,
// which leaves their order to the stable sort.
bool Before(const HostCall* a, const HostCall* b) {
    return a->row != b->row ? a->row < b->row : a->col < b->col;
}

Grid BuildGrid(const HostJunction& junction, const TextDecoder& text, const TableShape& shape) {
    Grid grid;
    // The shape is only a minimum. Negative counts are taken as 0, and the calls below may enlarge
    // the grid.
    grid.rows = std::max(shape.rows, 0);
    grid.cols = std::max(shape.cols, 0);
    // Labels are set aside until every call has been seen, because only then is the number of
    // columns, and so the size of grid.labels, known.
    std::vector<std::pair<int32_t, std::string>> labels;
    for (const HostCall& call : junction.Calls()) {
        // A negative column drops cells and labels alike; a negative row matters for cells only.
        if (call.col < 0) continue;
        if (call.kind == HostCall::kLabel) {
            labels.emplace_back(call.col, text.ToUtf8(junction.Text(call)));
            grid.cols = std::max(grid.cols, call.col + 1);
        } else if (call.row >= 0) {
            grid.cells.push_back(&call);
            grid.rows = std::max(grid.rows, call.row + 1);
            grid.cols = std::max(grid.cols, call.col + 1);
        }
    }
    if (!std::is_sorted(grid.cells.begin(), grid.cells.end(), Before)) {
        // The sort must be stable: it keeps cells for the same position in call order, and the
        // merge below takes the last of them as the latest.
        std::stable_sort(grid.cells.begin(), grid.cells.end(), Before);
    }
    // A position delivered twice keeps the later value, as a worksheet would.
    std::vector<const HostCall*> unique;
    unique.reserve(grid.cells.size());
    for (const HostCall* cell : grid.cells) {
        // Repeats are neighbours after sorting, so comparing with the last cell kept is enough: 5
        // and then 7 for one position leave 7.
        if (!unique.empty() && unique.back()->row == cell->row && unique.back()->col == cell->col) {
            unique.back() = cell;
        } else {
            unique.push_back(cell);
        }
    }
    grid.cells.swap(unique);
    grid.labels.assign(static_cast<size_t>(grid.cols), std::string());
    // The indexes are in range because each label widened the grid above. For a column labelled
    // twice the later label wins.
    for (auto& label : labels) grid.labels[static_cast<size_t>(label.first)] = std::move(label.second);
    return grid;
}

// The JSON keys of a labelled table: labels, else the column letter; repeats numbered.
std::vector<std::string> JsonKeys(const Grid& grid) {
    std::vector<std::string> keys;
    std::set<std::string> taken;
    for (int32_t c = 0; c < grid.cols; ++c) {
        std::string base = grid.labels[static_cast<size_t>(c)];
        if (base.empty()) base = ColumnName(c);
        std::string key = base;
        // Suffixes are tried until one is free: the labels Total, Total_2, Total give Total,
        // Total_2, Total_3.
        for (int n = 2; taken.count(key); ++n) key = base + "_" + std::to_string(n);
        taken.insert(key);
        keys.push_back(key);
    }
    return keys;
}

// Walks the grid row by row; `cell` is called for every position, with null
// where nothing was delivered.
template <typename RowStart, typename Cell, typename RowEnd>
void ForEachRow(const Grid& grid, RowStart rowStart, Cell cell, RowEnd rowEnd) {
    // The cursor relies on cells that are sorted, unique and inside the grid. A repeated or stray
    // cell would never match, and every cell after it would be lost.
    size_t next = 0;
    for (int32_t r = 0; r < grid.rows; ++r) {
        rowStart(r);
        for (int32_t c = 0; c < grid.cols; ++c) {
            const HostCall* found = nullptr;
            if (next < grid.cells.size() && grid.cells[next]->row == r && grid.cells[next]->col == c) {
                found = grid.cells[next++];
            }
            cell(c, found);
        }
        rowEnd(r);
    }
}

void WriteDelimited(TextSink& sink, const Grid& grid, const HostJunction& junction, const TextDecoder& text,
                    char delimiter, const char* lineEnd, bool labels) {
    std::string& out = sink.text;
    // Without columns there is no header line at all, though each row still writes its line end.
    if (labels && grid.cols > 0) {
        for (int32_t c = 0; c < grid.cols; ++c) {
            if (c) out += delimiter;
            AppendDelimitedField(out, grid.labels[static_cast<size_t>(c)], delimiter);
        }
        out += lineEnd;
    }
    // One buffer serves the whole walk. The view made from it is used up within the same callback,
    // before the next cell can overwrite it.
    std::string scratch;
    ForEachRow(
        grid, [](int32_t) {},
        [&](int32_t c, const HostCall* cell) {
            if (c) out += delimiter;
            // A position without a cell adds nothing, which leaves an empty field between its
            // delimiters.
            if (cell) AppendFieldValue(out, *cell, text.View(junction.Text(*cell), scratch), delimiter);
        },
        [&](int32_t) {
            out += lineEnd;
            sink.Boundary();
        });
}

void WriteJson(TextSink& sink, const Grid& grid, const HostJunction& junction, const TextDecoder& text,
               bool lines, bool labels) {
    std::string& out = sink.text;
    std::vector<std::string> keys;
    if (labels) {
        for (const std::string& key : JsonKeys(grid)) {
            // Each key is quoted once, with its colon, because every row repeats it.
            std::string quoted;
            AppendJsonString(quoted, key);
            keys.push_back(quoted + ":");
        }
    }
    // The bracket brings the newline for row 0, and later rows bring their own after the comma. No
    // rows give [] on one line.
    if (!lines) out += grid.rows > 0 ? "[\n" : "[";
    std::string scratch;
    ForEachRow(
        grid,
        [&](int32_t r) {
            if (!lines) out += r ? ",\n  " : "  ";
            out += labels ? '{' : '[';
        },
        [&](int32_t c, const HostCall* cell) {
            if (c) out += ',';
            if (labels) out += keys[static_cast<size_t>(c)];
            if (cell) {
                AppendJsonValue(out, *cell, text.View(junction.Text(*cell), scratch));
            } else {
                out += "null";
            }
        },
        [&](int32_t) {
            out += labels ? '}' : ']';
            if (lines) out += '\n';
            sink.Boundary();
        });
    if (!lines) out += grid.rows > 0 ? "\n]\n" : "]\n";
}

}  // namespace

void WriteTable(TextSink& sink, const HostJunction& junction, const TextDecoder& text,
                OutputFormat format, const TableShape& shape) {
    Grid grid = BuildGrid(junction, text, shape);
    // About what a typical table takes: a short number or a separator per
    // position, the text once.
    sink.Expect(static_cast<size_t>(grid.rows) * static_cast<size_t>(grid.cols) * 8 + junction.TextBytes() +
                junction.TextBytes() / 8);
    switch (format) {
    case OutputFormat::kCsv:
        WriteDelimited(sink, grid, junction, text, ',', "\r\n", shape.labels);
        break;
    case OutputFormat::kTsv:
        WriteDelimited(sink, grid, junction, text, '\t', "\n", shape.labels);
        break;
    case OutputFormat::kJson:
        WriteJson(sink, grid, junction, text, false, shape.labels);
        break;
    case OutputFormat::kJsonl:
        WriteJson(sink, grid, junction, text, true, shape.labels);
        break;
    }
}

void WriteCalls(TextSink& sink, const HostJunction& junction, const TextDecoder& text) {
    std::string& out = sink.text;
    // Reckons about 80 bytes per call for the names and numbers, with the texts added once;
    // escaping can make the output longer.
    sink.Expect(junction.Calls().size() * 80 + junction.TextBytes());
    std::string scratch;
    for (const HostCall& call : junction.Calls()) {
        // Decoded before the kind is known, since labels and text cells both need it. The view may
        // lie in scratch and so holds only until the next call is decoded.
        std::string_view value = text.View(junction.Text(call), scratch);
        if (call.kind == HostCall::kLabel) {
            out += "{\"label\":";
            AppendJsonString(out, value);
            out += ",\"col\":";
            AppendInteger(out, call.col);
            out += "}\n";
            sink.Boundary();
            // A label has no row, type or format, so its object is already complete.
            continue;
        }
        out += "{\"row\":";
        AppendInteger(out, call.row);
        out += ",\"col\":";
        AppendInteger(out, call.col);
        out += ",\"type\":";
        // The stored code is written out, while type() below chooses between a string and a number
        // for the value.
        AppendInteger(out, call.typeCode);
        out += ",\"value\":";
        if (call.type() == cdtText) {
            AppendJsonString(out, value);
        } else if (!AppendNumber(out, call.number)) {
            // JSON has no notation for infinity or NaN, so null takes the place of the number.
            out += "null";
        }
        out += ",\"width\":";
        AppendInteger(out, call.width);
        out += ",\"decimals\":";
        AppendInteger(out, call.decimals);
        out += ",\"locale\":";
        AppendInteger(out, call.localeId);
        out += "}\n";
        sink.Boundary();
    }
}

}  // namespace tqcli
