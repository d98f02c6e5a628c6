// What a host can see of a threaded sheet beyond the calls' arguments: the
// whole transfer buffer (bytes past a text's NUL included) and the filter's
// cursor at each call, with rectangles that leave cells out, a row of column
// names, a start position near the end of the 32-bit range and a transfer
// buffer too small for some texts. The replay of the decoding threads keeps
// the cursor and the rectangle apart from the filter; here they must agree
// with the one-thread loop at every call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "excel/threads/sheet_pipeline.h"
#include "support/biff_writer.h"
#include "support/paths.h"

namespace {

using namespace tqtest;

struct SeenCall {
    int32_t row, col;  // col only for a label (row -1)
    int type, width, decimals;
    uint32_t locale;
    std::string buffer;  // the whole transfer buffer
    int32_t cursorRow, cursorCol;
    bool operator==(const SeenCall& o) const {
        return row == o.row && col == o.col && type == o.type && width == o.width && decimals == o.decimals &&
               locale == o.locale && buffer == o.buffer && cursorRow == o.cursorRow && cursorCol == o.cursorCol;
    }
};

class CursorFilter : public TQ_ExcelFilter {
public:
    int32_t CursorRow() const { return m_lSSRow; }
    int32_t CursorCol() const { return m_lSSCol; }
};

struct Choice {
    const char* name;
    RECT selection;  // {left, top, right, bottom}; right < 0: the sheet's own
    int names;
    int32_t startRow, startCol;
    int32_t bufferSize;
};

class WatchingJunction : public TQ_Junction {
public:
    WatchingJunction(const CursorFilter& filter, const Choice& choice) : TQ_Junction(1), filter_(filter), choice_(choice) {
        SetExportBuffer(choice.bufferSize);
        std::memset(TransferBuffer(), '#', static_cast<size_t>(TransferBufferSize()));
    }
    int PutCellValue(int32_t row, int32_t col, void*, CellDataType type, CellFormatInfo* format) override {
        calls.push_back(Seen(row, col, type, format->m_nWidth, format->m_nDecimals, format->m_lLocaleId));
        return 1;
    }
    int32_t PutLabel(int32_t col, const char*, int) override {
        calls.push_back(Seen(-1, col, -1, 0, 0, 0));
        return 1;
    }
    int GetCellValue(int32_t, int32_t, void**, CellDataType*, CellFormatInfo*) override { return 0; }
    int MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const override {
        rows = cols = INT32_MAX;
        return 1;
    }
    void ChooseSelection(RECT* selection, int32_t*, int* firstRowNames) override {
        if (choice_.selection.right >= 0) *selection = choice_.selection;
        *firstRowNames = choice_.names;
    }

    std::vector<SeenCall> calls;

private:
    SeenCall Seen(int32_t row, int32_t col, int type, int width, int decimals, uint32_t locale) const {
        const char* buffer = static_cast<const char*>(TransferBuffer());
        return SeenCall{row, col, type, width, decimals, locale,
                        std::string(buffer, static_cast<size_t>(TransferBufferSize())), filter_.CursorRow(),
                        filter_.CursorCol()};
    }

    const CursorFilter& filter_;
    const Choice& choice_;
};

std::string WriteWorkbook(int biff) {
    WorkbookBuilder wb(biff);
    if (biff == 5) wb.CodePage(1252);
    wb.Format(164, "yyyy-mm-dd").Format(165, "[$\xe2\x82\xac-407] #,##0.00");
    const uint16_t dateXf = wb.AddXF(164), moneyXf = wb.AddXF(165);
    // Texts longer than the smallest buffer below, cut inside a character.
    if (biff == 8) wb.SstText({"a", "zw\xc3\xb6lf", std::string(30, 'q') + "\xc3\xa9\xc3\xa9", ""});
    SheetBuilder& sheet = wb.AddSheet("Data");
    for (uint16_t r = 0; r < 600; ++r) {
        sheet.Number(r, 0, r * 0.25, dateXf).RkValue(r, 1, r, moneyXf);
        const std::string longText = std::string(r % 2 ? 40 : 290, 'l') + "\xc3\xa4";
        sheet.Label(r, 2, r % 3 ? "x" + std::to_string(r) : longText, 15, biff == 8 && r % 2);
        if (biff == 8) sheet.LabelSst(r, 3, r % 4);
        sheet.MulRkValues(r, 4, {1.5, static_cast<double>(r)}, moneyXf);
        sheet.Bool(r, 6, r % 2).FormulaNumber(r, 7, -r / 3.0);
        if (r % 50 == 0) sheet.FormulaString(r, 8, "text result");
        // A format's locale holds for the entries after it, unless its own is cut off.
        const auto rk = [](uint32_t v) { return (v << 2) | 2u; };
        sheet.MulRk(r, 9, {{moneyXf, rk(r)}, {15, rk(2)}, {dateXf, rk(40000)}, {15, rk(r % 7)}});
    }
    const std::string path = ScratchDir() + "/pipeline_replay_" + std::to_string(biff) + ".xls";
    wb.WriteTo(path);
    return path;
}

std::vector<SeenCall> Import(const std::string& path, const Choice& choice, int threads, int32_t* result) {
    TQ_ExcelFilter::SetImportThreads(threads);
    tq::SetPipelineTuning(threads == 1 ? 0 : 200, threads == 1 ? 0 : 1);
    CursorFilter filter;
    RECT extent;
    EXPECT_EQ(filter.IsFilePswdProtected(path.c_str()), 0);
    EXPECT_EQ(filter.ReadSheetNames(), 1);
    EXPECT_EQ(filter.SetFileStats(0, extent), 1);
    WatchingJunction junction(filter, choice);
    *result = filter.DoImport(8, &junction, path.c_str(), choice.startRow, choice.startCol);
    TQ_ExcelFilter::SetImportThreads(0);
    tq::SetPipelineTuning(0, 0);
    return junction.calls;
}

const Choice kChoices[] = {
    {"whole sheet", {0, 0, -1, -1}, 0, 0, 0, 4096},
    {"names, start offset", {0, 0, -1, -1}, 1, 5, 3, 4096},
    {"inner rectangle", {1, 7, 6, 420}, 0, 0, 0, 4096},
    {"inner rectangle with names", {2, 30, 3, 599}, 1, 0, 0, 4096},
    {"start near the end of the range", {0, 0, -1, -1}, 1, INT32_MAX - 700, INT32_MAX - 20, 4096},
    {"buffer shorter than some texts", {0, 3, 7, 500}, 1, 1, 1, 24},
    {"empty rectangle", {3, 10, 2, 9}, 0, 0, 0, 4096},
    {"columns through a MULRK", {10, 0, 11, 599}, 0, 0, 0, 4096},
    {"columns through MULRKs, with names", {5, 2, 10, 598}, 1, 0, 0, 4096},
};

TEST(PipelineThreadsReplay, HostSeesTheOneThreadBufferAndCursorAtEveryCall) {
    for (const int biff : {5, 8}) {
        const std::string path = WriteWorkbook(biff);
        for (const Choice& choice : kChoices) {
            SCOPED_TRACE(std::string(choice.name) + ", BIFF" + std::to_string(biff));
            int32_t expectedResult = 0, result = 0;
            const std::vector<SeenCall> expected = Import(path, choice, 1, &expectedResult);
            const tq::PipelineCounts before = tq::PipelineCountsSoFar();
            const std::vector<SeenCall> got = Import(path, choice, 4, &result);
            EXPECT_GT(tq::PipelineCountsSoFar().runs, before.runs);
            EXPECT_EQ(result, expectedResult);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_TRUE(got[i] == expected[i]) << "call " << i << " at " << expected[i].row << ","
                                                    << expected[i].col;
            }
        }
    }
}

}  // namespace
