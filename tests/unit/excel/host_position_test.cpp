// A cell lands at the host's start position plus its offset in the
// rectangle. Where that lies past the last 32-bit row or column, or before
// the first, the cell has no place in the host's worksheet: it is passed
// over as a cell outside the rectangle is, and no host call ever sees a
// negative position. Cells with a place are delivered as always, on one
// thread or several.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/cell_import_fixture.h"
#include "excel/threads/sheet_pipeline.h"

namespace tqtest {
namespace {

struct Placed {
    int32_t result = 0;
    std::vector<std::string> delivered;
    bool negative = false;  // a call with a negative row or column
};

Placed ImportAt(WorkbookBuilder& wb, int32_t startRow, int32_t startCol, const RECT* selection, int names, int threads) {
    TQ_ExcelFilter::SetImportThreads(threads);
    tq::SetPipelineTuning(threads == 1 ? 0 : 64, threads == 1 ? 0 : 1);
    TQ_ExcelFilter filter;
    RecordingJunction junction;
    junction.SetFirstRowNames(names);
    if (selection != nullptr) junction.SetSelection(*selection);
    Placed out;
    out.result = Import(filter, junction, wb, startRow, startCol);
    TQ_ExcelFilter::SetImportThreads(0);
    tq::SetPipelineTuning(0, 0);
    out.delivered = Delivered(junction);
    for (const JunctionEvent& e : junction.Events()) {
        if (e.kind == JunctionEvent::kPut && (e.row < 0 || e.col < 0)) out.negative = true;
        if (e.kind == JunctionEvent::kLabel && e.col < 0) out.negative = true;
    }
    return out;
}

void FillGrid(WorkbookBuilder& wb) {
    SheetBuilder& sheet = wb.AddSheet("S");
    for (uint16_t r = 0; r < 40; ++r)
        for (uint16_t c = 0; c < 4; ++c) sheet.Number(r, c, r * 10 + c);
}

TEST(HostPosition, CellsPastTheLastHostRowOrColumnAreNotDelivered) {
    const RECT wholeRange = {0, INT32_MIN, 3, 39};
    const struct {
        const char* name;
        int32_t startRow, startCol;
        const RECT* selection;
        int names;
        size_t delivered;  // of the 160 cells (labels included)
    } cases[] = {
        {"start two rows before the last host row", INT32_MAX - 1, 0, nullptr, 0, 8},
        {"start one column before the last host column", 0, INT32_MAX - 1, nullptr, 0, 80},
        {"and the first row gives names", INT32_MAX - 1, INT32_MAX, nullptr, 1, 3},
        {"a rectangle whose top is the first 32-bit row", 0, 0, &wholeRange, 0, 0},
        {"a negative start", -2, -1, nullptr, 0, 38 * 3},
    };
    for (const auto& c : cases) {
        WorkbookBuilder wb(8);
        FillGrid(wb);
        const Placed one = ImportAt(wb, c.startRow, c.startCol, c.selection, c.names, 1);
        EXPECT_FALSE(one.negative) << c.name;
        EXPECT_EQ(one.result, 0) << c.name;
        EXPECT_EQ(one.delivered.size(), c.delivered) << c.name;
        const Placed threaded = ImportAt(wb, c.startRow, c.startCol, c.selection, c.names, 3);
        EXPECT_EQ(threaded.delivered, one.delivered) << c.name;
        EXPECT_EQ(threaded.result, one.result) << c.name;
    }
}

}  // namespace
}  // namespace tqtest
