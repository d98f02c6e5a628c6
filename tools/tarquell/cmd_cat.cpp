#include <algorithm>

#include "call_lines.h"
#include "call_recorder.h"
#include "cmd_import.h"
#include "commands.h"
#include "cell_pipeline.h"
#include "table_stream.h"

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

TableShape ShapeOf(const Options& options, const RECT& selection, bool firstRowNames) {
    int64_t height = Span(selection.top, selection.bottom, kSheetRows);
    int64_t width = Span(selection.left, selection.right, kSheetCols);
    if (firstRowNames && height > 0) --height;
    TableShape shape;
    shape.rows = static_cast<int32_t>(options.startRow + height);
    shape.cols = static_cast<int32_t>(options.startCol + width);
    shape.labels = firstRowNames;
    return shape;
}

TableShape ShapeOf(const Options& options, const HostJunction& junction) {
    return ShapeOf(options, junction.Selection(), junction.FirstRowNames());
}

// The shape and the labels into the table's pipeline, in order with the
// cells (which the junction hands it itself).
class StreamedTable : public CallHandler {
public:
    StreamedTable(CellPipeline& cells, const Options& options) : m_cells(cells), m_options(options) {}

    void Begin(const RECT& selection, bool firstRowNames) override {
        m_cells.Begin(ShapeOf(m_options, selection, firstRowNames));
    }
    bool Cell(const HostCall& call, std::string_view text) override {
        return m_cells.Put(call.row, call.col, call.type(), call.type() == cdtText ? 0.0 : call.number, text);
    }
    void Label(const HostCall& call, std::string_view text) override { m_cells.Label(call.col, text); }

private:
    CellPipeline& m_cells;
    const Options& m_options;
};

// The import again, every call kept, the table made from them sorted: for
// the rare workbook whose cells are not in row order. The import gives the
// same calls every time.
Failure CatBuffered(const Options& options, TextSink& sink) {
    if (!sink.Rewind()) return MakeFailure(kExitOutput, options.haveOutput ? options.output : "standard output",
                                           "cannot write: the output cannot be made again");
    Import import;
    Failure failure = OpenImport(options, import);
    if (failure.failed()) return failure;
    CallRecorder recorder;
    failure = RunImport(options, import, recorder);
    if (failure.failed()) return failure;
    TableStream table(sink, import.book->Text(), options.format);
    if (!recorder.Replay(table, ShapeOf(options, *import.junction))) {
        return MakeFailure(kExitInternal, options.file, "the table cannot be made from the sorted cells");
    }
    return Failure();
}

}  // namespace

Failure RunCat(const Options& options, TextSink& sink) {
    Import import;
    Failure failure = OpenImport(options, import);
    if (failure.failed()) return failure;
    TableStream table(sink, import.book->Text(), options.format);
    PipelineSettings settings;
    if (options.threads == 1) settings.workers = -1;
    CellPipeline cells(table, import.book->Text(), options.format, settings);
    StreamedTable streamed(cells, options);
    failure = RunImport(options, import, streamed, &cells);
    // Every call the import made goes into the table before its result counts.
    cells.Finish();
    if (cells.Refused()) return CatBuffered(options, sink);
    if (failure.failed()) return failure;
    if (!table.Finish(ShapeOf(options, *import.junction))) return CatBuffered(options, sink);
    return Failure();
}

Failure RunCells(const Options& options, TextSink& sink) {
    Import import;
    Failure failure = OpenImport(options, import);
    if (failure.failed()) return failure;
    CallLines lines(sink, import.book->Text());
    return RunImport(options, import, lines);
}

}  // namespace tqcli
