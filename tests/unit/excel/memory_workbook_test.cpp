// A workbook handed to the filter in memory reads as the same bytes in a file
// do: every step of a host session (the member detection tests, directory,
// password check, sizes, row look-ups, both imports, the decoding threads)
// gives the same results and calls, while the path the filter is given names
// no file. Also: the path is then only a name, and a change of workbook or a
// return to files is never served from a storage opened on the old one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "excel/threads/sheet_pipeline.h"
#include "support/biff_writer.h"
#include "support/cfb_builder.h"
#include "support/host_session.h"
#include "support/paths.h"
#include "support/recording_junction.h"

namespace {

using namespace tqtest;

struct Fixture {
    const char* name;
    std::string bytes;
};

std::string Biff8Book() {
    WorkbookBuilder wb(8);
    wb.Format(164, "yyyy-mm-dd hh:mm").Format(165, "[$\xe2\x82\xac-407] #,##0.00");
    const uint16_t dateXf = wb.AddXF(164), moneyXf = wb.AddXF(165);
    wb.SstText({"eins", "zw\xc3\xb6lf", "\xe2\x82\xac"});
    wb.ExternSheet(0, 0, 0).Name("Area", 0, 1, 3, 0, 2);
    SheetBuilder& data = wb.AddSheet("Data");
    for (uint16_t r = 0; r < 40; ++r) {
        data.Number(r, 0, 45000 + r / 4.0, dateXf).RkValue(r, 1, r, moneyXf).LabelSst(r, 2, r % 3);
        data.Bool(r, 3, r % 2 == 0).FormulaString(r, 4, "f" + std::to_string(r));
    }
    wb.AddSheet("Hidden", SheetType::kWorksheet, 1).Number(0, 0, 1);
    wb.AddSheet("Small").Label(2, 1, "x");
    return wb.File();
}

std::string Biff5Book(bool bothStreams) {
    WorkbookBuilder wb(5);
    wb.CodePage(1251).DateMode(1).Format(164, "d-mmm");
    const uint16_t dayXf = wb.AddXF(164);
    SheetBuilder& sheet = wb.AddSheet("\xcb\xe8\xf1\xf2");
    for (uint16_t r = 0; r < 30; ++r) sheet.Label(r, 0, "\xf2\xe5\xea\xf1\xf2").Number(r, 1, 100 + r, dayXf);
    return wb.File(bothStreams);
}

std::string EncryptedBook() {
    WorkbookBuilder wb(8);
    wb.FilePass();
    wb.AddSheet("Locked").Number(0, 0, 1);
    return wb.File();
}

std::string TruncatedBook() {
    WorkbookBuilder wb(8);
    SheetBuilder& sheet = wb.AddSheet("Cut");
    for (uint16_t r = 0; r < 400; ++r) sheet.Number(r, 0, r).Label(r, 1, "row " + std::to_string(r));
    CfbOptions options;
    options.fault = CfbFault::TruncateInStream;
    return BuildCompoundFile({{"Workbook", wb.Stream(), 0}}, options);
}

std::string RawBiff4() {
    Body bof;
    bof.u16(0x0409).u16(6).u16(0).u16(0x0010).u16(0);
    return bof.str() + std::string(20, '\0');
}

std::vector<Fixture> Fixtures() {
    return {
        {"biff8", Biff8Book()},
        {"biff5_cp1251_1904", Biff5Book(false)},
        {"both_streams", Biff5Book(true)},
        {"encrypted", EncryptedBook()},
        {"truncated", TruncatedBook()},
        {"no_workbook_stream", BuildCompoundFile({{"WordDocument", std::string(600, 'w'), 0}})},
        {"raw_biff4", RawBiff4()},
        {"not_compound", "plain text, not a workbook\n"},
        {"empty", ""},
    };
}

void ExpectSameSessions(const std::string& path) {
    const SessionReport file = RunHostSession(path);
    SessionOptions options;
    options.fromMemory = true;
    const SessionReport memory = RunHostSession(path, options);
    EXPECT_EQ(memory.violations, 0u);
    EXPECT_EQ(memory.password, file.password);
    EXPECT_EQ(memory.readNames, file.readNames);
    EXPECT_EQ(memory.sheetCount, file.sheetCount);
    EXPECT_EQ(memory.importResults, file.importResults);
    EXPECT_EQ(memory.puts, file.puts);
    EXPECT_EQ(memory.labels, file.labels);
    EXPECT_EQ(memory.digest, file.digest);
}

TEST(MemoryWorkbook, SessionsGiveTheFileSessions) {
    for (const Fixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        const std::string path = ScratchDir() + "/memory_" + fixture.name + ".xls";
        ASSERT_TRUE(WriteFileBytes(path, fixture.bytes));
        ExpectSameSessions(path);
    }
}

// A sheet of more than the threads' least size, decoded by workers that read
// their stretches at a position in the stream over the bytes in memory.
TEST(MemoryWorkbook, ThreadedSheetGivesTheFileSession) {
    WorkbookBuilder wb(8);
    wb.SstText({"alpha", "b\xc3\xa9ta"});
    SheetBuilder& sheet = wb.AddSheet("Big");
    for (uint16_t r = 0; r < 3000; ++r) {
        sheet.Number(r, 0, r * 0.5).MulRkValues(r, 1, {1.0, static_cast<double>(r)}).LabelSst(r, 3, r % 2);
        sheet.Label(r, 4, "text " + std::to_string(r));
    }
    const std::string path = ScratchDir() + "/memory_threads.xls";
    wb.WriteTo(path);

    TQ_ExcelFilter::SetImportThreads(1);
    const SessionReport oneThread = RunHostSession(path);
    TQ_ExcelFilter::SetImportThreads(4);
    tq::SetPipelineTuning(512, 1);
    const tq::PipelineCounts before = tq::PipelineCountsSoFar();
    SessionOptions options;
    options.fromMemory = true;
    const SessionReport memory = RunHostSession(path, options);
    const tq::PipelineCounts after = tq::PipelineCountsSoFar();
    tq::SetPipelineTuning(0, 0);
    TQ_ExcelFilter::SetImportThreads(0);

    EXPECT_GT(after.stretches - before.stretches, 50u);
    EXPECT_EQ(memory.importResults, oneThread.importResults);
    EXPECT_GT(memory.puts, 10000u);
    EXPECT_EQ(memory.puts, oneThread.puts);
    EXPECT_EQ(memory.digest, oneThread.digest);
}

std::vector<std::string> ImportCalls(TQ_ExcelFilter& filter, const char* path, int32_t* result) {
    RecordingJunction junction;
    *result = filter.DoImport(8, &junction, path, 0, 0);
    std::vector<std::string> calls;
    for (const JunctionEvent& event : junction.Events()) calls.push_back(event.Text());
    return calls;
}

TEST(MemoryWorkbook, PathIsOnlyANameAndEachSourceIsReadAfresh) {
    WorkbookBuilder first(8), second(8);
    first.AddSheet("First").Number(0, 0, 1.5).Label(0, 1, "one");
    second.AddSheet("Second").Number(3, 2, 7).Label(4, 0, "two");
    const std::string firstBytes = first.File(), secondBytes = second.File();
    const std::string secondPath = ScratchDir() + "/memory_second.xls";
    ASSERT_TRUE(WriteFileBytes(secondPath, secondBytes));
    const std::string missing = ScratchDir() + "/memory_missing.xls";

    TQ_ExcelFilter fromFile;
    int32_t result = -1;
    const std::vector<std::string> secondCalls = ImportCalls(fromFile, secondPath.c_str(), &result);
    ASSERT_EQ(result, 0);

    TQ_ExcelFilter filter;
    filter.SetWorkbookInMemory(firstBytes.data(), firstBytes.size());
    EXPECT_TRUE(filter.WorkbookInMemory());
    // Null, a missing file and another workbook's path all read the memory.
    std::vector<std::string> firstCalls = ImportCalls(filter, nullptr, &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(firstCalls, secondCalls);
    EXPECT_EQ(ImportCalls(filter, missing.c_str(), &result), firstCalls);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ImportCalls(filter, secondPath.c_str(), &result), firstCalls);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(filter.IsExcelFile(), 1);

    // The sheet measured leaves the storage open; another workbook in memory
    // is still read from its own bytes.
    ASSERT_EQ(filter.ReadSheetNames(), 1);
    RECT extent;
    ASSERT_EQ(filter.SetFileStats(0, extent), 1);
    filter.SetWorkbookInMemory(secondBytes.data(), secondBytes.size());
    EXPECT_EQ(ImportCalls(filter, missing.c_str(), &result), secondCalls);
    EXPECT_EQ(result, 0);

    // Back to files: the path counts again.
    ASSERT_EQ(filter.ReadSheetNames(), 1);
    ASSERT_EQ(filter.SetFileStats(0, extent), 1);
    filter.SetWorkbookInMemory(nullptr, 0);
    EXPECT_FALSE(filter.WorkbookInMemory());
    EXPECT_EQ(filter.IsExcelFile(), 0);  // still the missing path from the last import
    ImportCalls(filter, missing.c_str(), &result);
    EXPECT_EQ(result, -11);
    EXPECT_EQ(ImportCalls(filter, secondPath.c_str(), &result), secondCalls);
    EXPECT_EQ(result, 0);
}

}  // namespace
