/*
 * Stores calls in arrival order, with their text gathered in one string, and later replays them
 * into a table. Replay first settles the width and sorts pointers to the cells, then sends the
 * shape, the labels, the cells and the finish, stopping at the first refusal.
 */
#include "call_recorder.h"

#include <algorithm>

namespace tqcli {

void CallRecorder::Keep(HostCall call, std::string_view text) {
    if (call.HasText()) {
        // An offset stays valid when m_text reallocates, where a view would not. The length is
        // taken from the call itself, so it must match the text passed in.
        call.textOffset = m_text.size();
        m_text.append(text);
    }
    m_calls.push_back(call);
}

bool CallRecorder::Cell(const HostCall& call, std::string_view text) {
    Keep(call, text);
    return true;
}

void CallRecorder::Label(const HostCall& call, std::string_view text) { Keep(call, text); }

bool CallRecorder::Replay(TableStream& table, TableShape shape) const {
    std::vector<const HostCall*> cells;
    for (const HostCall& call : m_calls) {
        if (call.col < 0) continue;
        // The widest column fixes the width before the first row is written.
        if (call.kind == HostCall::kLabel || call.row >= 0) shape.cols = std::max(shape.cols, call.col + 1);
        if (call.kind == HostCall::kCell && call.row >= 0) cells.push_back(&call);
    }
    // Stability keeps two calls for the same position in delivery order.
    std::stable_sort(cells.begin(), cells.end(), [](const HostCall* a, const HostCall* b) {
        return a->row != b->row ? a->row < b->row : a->col < b->col;
    });
    table.Begin(shape);
    for (const HostCall& call : m_calls) {
        if (call.kind == HostCall::kLabel && !table.Label(call.col, Text(call))) return false;
    }
    for (const HostCall* cell : cells) {
        if (!table.Cell(*cell, cell->HasText() ? Text(*cell) : std::string_view())) return false;
    }
    return table.Finish(shape);
}

}  // namespace tqcli
