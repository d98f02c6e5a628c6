#include <algorithm>

#include "cmd_import.h"
#include "commands.h"
#include "table_writer.h"

namespace tqcli {
namespace {

// The most rows and columns a BIFF sheet has: a rectangle asked beyond them
// holds nothing, so the table is not padded past them.
constexpr int64_t kSheetRows = 65536;
constexpr int64_t kSheetCols = 256;

int64_t Span(int32_t first, int32_t last, int64_t most) {
    int64_t span = static_cast<int64_t>(last) - first + 1;
    return std::max<int64_t>(0, std::min(span, most));
}

TableShape ShapeOf(const Options& options, const HostJunction& junction) {
    const RECT& selection = junction.Selection();
    int64_t height = Span(selection.top, selection.bottom, kSheetRows);
    int64_t width = Span(selection.left, selection.right, kSheetCols);
    if (junction.FirstRowNames() && height > 0) --height;
    TableShape shape;
    shape.rows = static_cast<int32_t>(options.startRow + height);
    shape.cols = static_cast<int32_t>(options.startCol + width);
    shape.labels = junction.FirstRowNames();
    return shape;
}

}  // namespace

Failure RunCat(const Options& options, TextSink& sink) {
    Import import;
    Failure failure = RunImport(options, import);
    if (failure.failed()) return failure;
    WriteTable(sink, *import.junction, import.book->Text(), options.format, ShapeOf(options, *import.junction));
    return Failure();
}

Failure RunCells(const Options& options, TextSink& sink) {
    Import import;
    Failure failure = RunImport(options, import);
    if (failure.failed()) return failure;
    WriteCalls(sink, *import.junction, import.book->Text());
    return Failure();
}

}  // namespace tqcli
