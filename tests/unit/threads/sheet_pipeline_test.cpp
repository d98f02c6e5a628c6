// A sheet decoded by worker threads gives the host the very calls of the
// one-thread record loop: the same cells in the same order with the same
// types, widths, decimals and locales, the same labels, the same results,
// also where the workers must hand back to the loop (an embedded chart, a
// formula's STRING with CONTINUE, text that looks like records, a host
// that stops), and where a text formula's STRING is missing or an EOF has
// a body.
// Built with ThreadSanitizer it is also the pipeline's race check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "excel/threads/sheet_pipeline.h"
#include "support/biff_writer.h"
#include "support/cfb_builder.h"
#include "support/host_session.h"
#include "support/paths.h"

namespace {

using namespace tqtest;

// Text whose bytes form a run of plausible NUMBER records: a worker whose
// stretch starts inside it takes it for records until the check says no.
std::string RecordLookalike() {
    std::string fake;
    for (int i = 0; i < 12; ++i) {
        Body b;
        b.u16(0x0203).u16(14).u16(i).u16(1).u16(15).f64(i + 0.5);
        fake += b.str();
    }
    return fake;
}

void FillSheet(SheetBuilder& sheet, int biff, int rows, uint16_t dateXf, uint16_t moneyXf, uint16_t pctXf) {
    const std::string lookalike = RecordLookalike();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (uint16_t r = 0; r < rows; ++r) {
        sheet.Number(r, 0, r / 7.0, 15).RkValue(r, 1, r * 100, moneyXf).Number(r, 2, 40000 + r, dateXf);
        sheet.MulRkValues(r, 3, {1.5, static_cast<double>(r), 0.25}, pctXf);
        if (biff == 8) sheet.LabelSst(r, 6, r % 5);
        sheet.Label(r, 7, r % 9 == 0 ? lookalike : "t\xc3\xa9xt " + std::to_string(r), 15, biff == 8 && r % 2);
        switch (r % 11) {
            case 0: sheet.FormulaString(r, 8, "formula " + std::to_string(r)); break;
            case 1: sheet.FormulaNumber(r, 8, r * 0.1); break;
            case 2: sheet.FormulaBool(r, 8, true); break;
            case 3: sheet.FormulaError(r, 8, err::kDiv0); break;
            case 4: sheet.FormulaEmpty(r, 8); break;
            case 5: sheet.Bool(r, 8, false).Error(r, 9, err::kNa); break;
            case 6: sheet.Blank(r, 8).MulBlank(r, 9, 11); break;
            case 7: sheet.Number(r, 8, nan).Number(r, 9, 1e300); break;
            case 8: if (biff == 8) sheet.RString(r, 8, "rich", {{0, 1}}); break;
            default: sheet.Number(r, 8, -r * 1e-9); break;
        }
        // Text formulas whose STRING is missing: the next cell record (a
        // number, a formula, a MULRK) or the sheet's end ends the wait.
        if (r % 13 == 6) sheet.FormulaTextWithoutString(r, 10);
        if (r % 13 == 7) sheet.FormulaTextWithoutString(r, 10).FormulaString(r, 11, "after");
        if (r % 13 == 8) sheet.FormulaTextWithoutString(r, 10).MulRkValues(r, 11, {2.5, 3});
        if (r == rows / 2) sheet.EmbeddedChart({{0x1002, std::string(16, '\0')}});
        // An EOF with a body ends nothing.
        if (r == rows / 4) sheet.Raw(rec::kEof, Body().u16(0));
        // A long formula text: its STRING goes on in CONTINUE records.
        if (r == rows / 3) sheet.FormulaString(r, 12, std::string(9000, 'x'));
        if (r == rows - 1) sheet.FormulaTextWithoutString(r, 13);
    }
}

std::string WriteWorkbook(int biff, int rows, int index) {
    WorkbookBuilder wb(biff);
    if (biff == 5) wb.CodePage(1252);
    wb.Format(164, "yyyy-mm-dd").Format(165, "[$\xe2\x82\xac-407] #,##0.00").Format(166, "0.0%");
    const uint16_t dateXf = wb.AddXF(164), moneyXf = wb.AddXF(165), pctXf = wb.AddXF(166);
    if (biff == 8) wb.SstText({"eins", "zw\xc3\xb6lf", "\xe2\x82\xac", "", std::string(300, 'q')});
    FillSheet(wb.AddSheet("Data"), biff, rows, dateXf, moneyXf, pctXf);
    wb.AddSheet("Small").Number(0, 0, 1).Label(1, 1, "x");
    FillSheet(wb.AddSheet("More"), biff, rows / 2, dateXf, moneyXf, pctXf);
    const std::string path = ScratchDir() + "/pipeline_" + std::to_string(index) + ".xls";
    wb.WriteTo(path);
    return path;
}

struct Mode {
    int threads;
    size_t stretch;  // 0: the default
};

SessionReport SessionIn(const std::string& path, Mode mode) {
    TQ_ExcelFilter::SetImportThreads(mode.threads);
    tq::SetPipelineTuning(mode.stretch, mode.threads == 1 ? 0 : 1);
    SessionReport report = RunHostSession(path);
    TQ_ExcelFilter::SetImportThreads(0);
    tq::SetPipelineTuning(0, 0);
    return report;
}

class PipelineThreads : public ::testing::TestWithParam<int> {};

TEST_P(PipelineThreads, SessionsGiveTheOneThreadCalls) {
    const int biff = GetParam();
    const std::string path = WriteWorkbook(biff, 700, biff);
    const SessionReport expected = SessionIn(path, {1, 0});
    ASSERT_EQ(expected.violations, 0u);
    ASSERT_GT(expected.puts, 10000u);
    const tq::PipelineCounts before = tq::PipelineCountsSoFar();
    for (const Mode mode : {Mode{4, 64}, Mode{3, 333}, Mode{4, 4096}, Mode{2, 0}}) {
        SCOPED_TRACE("threads " + std::to_string(mode.threads) + ", stretch " + std::to_string(mode.stretch));
        const SessionReport got = SessionIn(path, mode);
        EXPECT_EQ(got.violations, 0u);
        EXPECT_EQ(got.importResults, expected.importResults);
        EXPECT_EQ(got.puts, expected.puts);
        EXPECT_EQ(got.labels, expected.labels);
        EXPECT_EQ(got.digest, expected.digest);
    }
    // The threads did run, and guessed wrong at times (the look-alike text).
    const tq::PipelineCounts after = tq::PipelineCountsSoFar();
    EXPECT_GT(after.runs, before.runs);
    EXPECT_GT(after.stretches - before.stretches, 100u);
    EXPECT_GT(after.redecoded, before.redecoded);
}

INSTANTIATE_TEST_SUITE_P(Generations, PipelineThreads, ::testing::Values(5, 8));

// Damage and layouts the workers meet first: a workbook stream cut short or
// claiming more than its chain holds (refused alike), a chain of scattered
// sectors, and bytes overwritten inside the cell table (records that run
// past the bytes at hand, ids and lengths that mean nothing).
TEST(PipelineThreadsDamage, DamagedFilesGiveTheOneThreadSessions) {
    WorkbookBuilder wb(8);
    wb.SstText({"eins", "zw\xc3\xb6lf"});
    SheetBuilder& sheet = wb.AddSheet("Data");
    for (uint16_t r = 0; r < 3000; ++r) {
        sheet.Number(r, 0, r / 3.0).RkValue(r, 1, r).LabelSst(r, 2, r % 2).MulRkValues(r, 3, {1, 2, 3});
    }
    const std::string stream = wb.Stream();
    std::vector<std::string> files;
    for (const CfbFault fault : {CfbFault::TruncateInStream, CfbFault::SizeLargerThanChain}) {
        CfbOptions options;
        options.fault = fault;
        files.push_back(BuildCompoundFile({{"Workbook", stream}}, options));
    }
    CfbOptions scattered;
    scattered.layout = CfbLayout::Backward;
    files.push_back(BuildCompoundFile({{"Workbook", stream}}, scattered));
    for (const size_t step : {size_t{4093}, size_t{509}}) {
        std::string flipped = BuildCompoundFile({{"Workbook", stream}});
        for (size_t at = 4096; at < flipped.size(); at += step) flipped[at] = static_cast<char>(flipped[at] ^ 0xA5);
        files.push_back(flipped);
    }
    size_t puts = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string file = ScratchDir() + "/pipeline_damaged_" + std::to_string(i) + ".xls";
        ASSERT_TRUE(WriteFileBytes(file, files[i]));
        const SessionReport expected = SessionIn(file, {1, 0});
        const SessionReport got = SessionIn(file, {4, 300});
        SCOPED_TRACE("damaged file " + std::to_string(i));
        EXPECT_EQ(got.importResults, expected.importResults);
        EXPECT_EQ(got.puts, expected.puts);
        EXPECT_EQ(got.digest, expected.digest);
        puts += expected.puts;
    }
    EXPECT_GT(puts, 10000u);  // the damage leaves most files readable
}

// A host that stops, and one that throws, part-way through a stretch: the
// same calls, result and error state.
TEST(PipelineThreadsStop, HostStopAndExceptionEndTheImportAlike) {
    const std::string path = WriteWorkbook(8, 400, 20);
    for (const size_t stopAt : {size_t{1}, size_t{777}, size_t{5000}}) {
        for (const bool throwing : {false, true}) {
            std::vector<CheckedCall> calls[2];
            int32_t results[2] = {0, 0};
            HRESULT states[2] = {0, 0};
            for (int pass = 0; pass < 2; ++pass) {
                TQ_ExcelFilter::SetImportThreads(pass == 0 ? 1 : 4);
                tq::SetPipelineTuning(256, 1);
                CheckingJunction junction;
                junction.KeepCalls(true);
                junction.SetPutPolicy([&](size_t n) -> int {
                    if (n < stopAt) return 1;
                    if (throwing) throw 7;
                    return 3;
                });
                TQ_ExcelFilter filter;
                results[pass] = filter.DoImport(8, &junction, path.c_str(), 0, 0);
                states[pass] = TQ_ExcelFilter::s_hrLastErrorState;
                calls[pass] = junction.Calls();
            }
            TQ_ExcelFilter::SetImportThreads(0);
            tq::SetPipelineTuning(0, 0);
            SCOPED_TRACE("stop at " + std::to_string(stopAt) + (throwing ? ", throwing" : ""));
            EXPECT_EQ(results[1], results[0]);
            EXPECT_EQ(states[0], results[0] == 0 ? 0 : throwing ? E_UNEXPECTED : E_ABORT);
            EXPECT_EQ(states[1], states[0]);
            ASSERT_EQ(calls[1].size(), calls[0].size());
            for (size_t i = 0; i < calls[0].size(); ++i) {
                EXPECT_EQ(calls[1][i].row, calls[0][i].row) << i;
                EXPECT_EQ(calls[1][i].col, calls[0][i].col) << i;
                EXPECT_EQ(calls[1][i].text, calls[0][i].text) << i;
            }
        }
    }
}

// A cell past the shared-string table, deep in a threaded sheet: the import
// fails there with the error state of damage, as on one thread.
TEST(PipelineThreadsDamage, SharedStringPastTheTableFailsAsOnOneThread) {
    WorkbookBuilder wb(8);
    wb.SstText({"only"});
    SheetBuilder& sheet = wb.AddSheet("Data");
    for (uint16_t r = 0; r < 3000; ++r) sheet.Number(r, 0, r).LabelSst(r, 1, r == 2500 ? 1 : 0);
    const std::string path = ScratchDir() + "/pipeline_past_table.xls";
    wb.WriteTo(path);
    size_t puts[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        TQ_ExcelFilter::SetImportThreads(pass == 0 ? 1 : 4);
        tq::SetPipelineTuning(512, 1);
        CheckingJunction junction;
        junction.Choose(0, 0);
        TQ_ExcelFilter filter;
        EXPECT_EQ(filter.DoImport(8, &junction, path.c_str(), 0, 0), -19);
        EXPECT_EQ(TQ_ExcelFilter::s_hrLastErrorState, STG_E_DOCFILECORRUPT) << pass;
        puts[pass] = junction.Puts();
    }
    TQ_ExcelFilter::SetImportThreads(0);
    tq::SetPipelineTuning(0, 0);
    EXPECT_EQ(puts[0], 5001u);
    EXPECT_EQ(puts[1], puts[0]);
}

}  // namespace
