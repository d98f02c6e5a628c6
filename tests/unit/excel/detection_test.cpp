// Workbook detection: the per-stream tests, the raw pre-Excel-5 test, the
// version mask, and the comparison of the two streams' modification times.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/filter_probe.h"
#include "support/biff_writer.h"
#include "support/cfb_builder.h"
#include "support/paths.h"

using tqtest::Body;
using tqtest::CfbEntry;
using tqtest::Probe;

namespace {

// The prefix keeps these files apart from those of other suites that use the same scratch
// directory.
std::string Scratch(const std::string& name) { return tqtest::ScratchDir() + "/detect_" + name; }

std::string WriteCfb(const std::string& name, const std::vector<CfbEntry>& entries) {
    const std::string path = Scratch(name);
    // EXPECT, not ASSERT, because ASSERT needs a function that returns void. A failed write is
    // reported and the path is still returned.
    EXPECT_TRUE(tqtest::WriteFileBytes(path, tqtest::BuildCompoundFile(entries)));
    return path;
}

std::string WriteRaw(const std::string& name, const std::string& bytes) {
    const std::string path = Scratch(name);
    EXPECT_TRUE(tqtest::WriteFileBytes(path, bytes));
    return path;
}

// Gives 14 bytes: a 4-byte record header, then 10 bytes of body whatever length the header
// declares. Tests can so vary the declared length without changing the size of the file.
std::string RawBof(uint16_t id, uint16_t length, uint16_t type) {
    return Body().u16(id).u16(length).u16(0x0002).u16(type).u16(0).zeros(4).str();
}

std::string Stream(int biff) {
    tqtest::WorkbookBuilder book(biff);
    book.AddSheet("S").Number(0, 0, 1);
    return book.Stream();
}

// The fixture files of this suite, made once.
struct Files {
    std::string book, workbook, both, word, raw4, raw3Bad, raw2Chart, nine, dir, missing;
    // Runs inside the first test that calls F(), so a failed write is reported as a failure of
    // that test.
    Files() {
        book = WriteCfb("book.xls", {{"Book", Stream(5)}});
        workbook = WriteCfb("workbook.xls", {{"Workbook", Stream(8)}});
        both = WriteCfb("both.xls", {{"Book", Stream(5)}, {"Workbook", Stream(8)}});
        word = WriteCfb("word.doc", {{"WordDocument", std::string(600, 'w')}});
        raw4 = WriteRaw("raw4.xls", RawBof(0x0409, 6, 0x0010) + std::string(20, '\0'));
        raw3Bad = WriteRaw("raw3bad.xls", RawBof(0x0209, 4, 0x0010));
        raw2Chart = WriteRaw("raw2chart.xls", RawBof(0x0009, 4, 0x0020));
        // Cuts the 14 bytes to 9, the header and 5 bytes of body, fewer than the 6 the header
        // declares.
        nine = WriteRaw("nine.xls", RawBof(0x0409, 6, 0x0010).substr(0, 9));
        dir = Scratch("folder");
        // The result is not checked, since the directory may be left from an earlier run.
        mkdir(dir.c_str(), 0755);
        missing = Scratch("does-not-exist.xls");
    }
};

const Files& F() {
    // A local static is built on the first call, not at program start, and later calls share the
    // same files. Tests must therefore not change them.
    static const Files files;
    return files;
}

}  // namespace

TEST(IsExcelFileEx, PerStreamTest) {
    struct Case {
        std::string path;
        XLFileStreamTypes type;
        short result;
    };
    // The two failures differ: -12 means a compound file without the wanted stream, -13 a path
    // that gives no compound file at all, be it raw, missing or a directory.
    const Case cases[] = {
        {F().book, xlBook, 0},      {F().book, xlWorkbook, -12},    {F().workbook, xlWorkbook, 0},
        {F().workbook, xlBook, -12}, {F().word, xlBook, -12},        {F().raw4, xlBook, -13},
        {F().missing, xlBook, -13},  {F().dir, xlWorkbook, -13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.type));
        EXPECT_EQ(Probe::IsExcelFileEx(c.path.c_str(), c.type), c.result);
        // The error state is a static that the next call may overwrite, so it is copied straight
        // after the test.
        const HRESULT state = TQ_ExcelFilter::s_hrLastErrorState;
        if (c.result == 0)
            EXPECT_EQ(state, E_ABORT);  // a successful test leaves E_ABORT
        else
            EXPECT_TRUE(FAILED(state) && state != E_ABORT) << std::hex << state;
    }
    EXPECT_EQ(TQ_ExcelFilter::IsExcel5File(F().book.c_str()), 1);
    EXPECT_EQ(TQ_ExcelFilter::IsExcel5File(F().workbook.c_str()), 0);
    EXPECT_EQ(TQ_ExcelFilter::IsExcel8File(F().workbook.c_str()), 1);
    EXPECT_EQ(TQ_ExcelFilter::IsExcel8File(F().book.c_str()), 0);
}

// IsExcelFile tries "Book", then "Workbook", with one open of the file:
// result and error state as the two tests one after the other give them,
// also when "Book" is there but cannot be opened.
TEST(IsExcelFileEx, BothNamesWithOneOpenAsTheTwoTests) {
    tqtest::CfbOptions brokenBook;
    brokenBook.fault = tqtest::CfbFault::FatLoop;
    // Entry 0 is "Book" in the list below. Its 9000 bytes exceed the format's 4096-byte limit for
    // the mini stream, so its sectors are chained in the FAT, where the loop is placed.
    brokenBook.faultEntry = 0;
    const std::string broken = Scratch("broken_book.xls");
    ASSERT_TRUE(tqtest::WriteFileBytes(
        broken, tqtest::BuildCompoundFile({{"Book", std::string(9000, 'b')}, {"Workbook", Stream(8)}}, brokenBook)));
    // Precondition of the broken case: a damaged "Book" gives the same -12 as an absent one, which
    // is what sends the detection on to "Workbook".
    ASSERT_EQ(Probe::IsExcelFileEx(broken.c_str(), xlBook), -12);
    for (const std::string& path : {F().book, F().workbook, F().both, broken, F().word, F().raw4, F().missing}) {
        SCOPED_TRACE(path);
        short expected = Probe::IsExcelFileEx(path.c_str(), xlBook);
        // The second test runs only when the first fails, so the state read next belongs to
        // whichever test decided. For both.xls that is the "Book" test.
        if (expected != 0) expected = Probe::IsExcelFileEx(path.c_str(), xlWorkbook);
        const HRESULT expectedState = TQ_ExcelFilter::s_hrLastErrorState;
        Probe filter;
        std::snprintf(filter.m_szFileName, sizeof filter.m_szFileName, "%s", path.c_str());
        // Clears what the reference calls left, so that the state compared below must come from
        // IsExcelFile itself.
        TQ_ExcelFilter::s_hrLastErrorState = S_OK;
        EXPECT_EQ(filter.IsExcelFile(), expected == 0 ? 1 : 0);
        EXPECT_EQ(TQ_ExcelFilter::s_hrLastErrorState, expectedState);
    }
    EXPECT_EQ(TQ_ExcelFilter::IsExcelFileEx(broken.c_str(), 0x10), 0);  // "Workbook" decides
    EXPECT_EQ(TQ_ExcelFilter::IsExcelFileEx(broken.c_str(), 0x08), -16);
}

TEST(IsExcelFileEx, VersionMaskAndRawFiles) {
    struct Case {
        std::string path;
        int32_t versions;
        short result;
    };
    // In the mask, 0x08 admits "Book" and 0x10 admits "Workbook". The raw file passes with 0x07
    // but not with 0x03, so it needs bit 0x04. A recognised file outside the mask gives -16, an
    // unrecognised one -12, and a path that cannot be opened -11.
    const Case cases[] = {
        {F().book, 0x08, 0},       {F().book, 0x10, -16},     {F().workbook, 0x10, 0},
        {F().workbook, 0x08, -16}, {F().both, 0x10, -16},     {F().both, 0x18, 0},  // "Book" decides
        {F().word, 0x1F, -12},     {F().raw4, 0x07, 0},       {F().raw4, 0x03, -16},
        {F().raw4, 0x1F, 0},       {F().raw3Bad, 0x07, -12},  {F().raw2Chart, 0x07, -12},
        {F().nine, 0x07, -12},     {F().dir, 0x1F, -11},      {F().missing, 0x1F, -11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.versions));
        EXPECT_EQ(TQ_ExcelFilter::IsExcelFileEx(c.path.c_str(), c.versions), c.result);
    }
}

TEST(IsLTExcel5FileEx, RawTestAndTryOpen) {
    const std::pair<std::string, short> cases[] = {
        {F().raw4, 0}, {F().raw3Bad, -12}, {F().raw2Chart, -12}, {F().nine, -12},
        {F().book, -12}, {F().dir, -11}, {F().missing, -11},
    };
    for (const auto& c : cases) EXPECT_EQ(Probe::IsLTExcel5FileEx(c.first.c_str()), c.second) << c.first;

    FILE* file = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(Probe::TryOpen(&file, F().raw4.c_str()), 0);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // The variable still holds the closed pointer, so the null check below shows that TryOpen
    // clears it on failure.
    EXPECT_EQ(Probe::TryOpen(&file, F().missing.c_str()), -11);
    EXPECT_EQ(file, nullptr);
    // On Linux fopen can open a directory for reading, so a non-null FILE pointer alone does not
    // prove a usable file.
    EXPECT_EQ(Probe::TryOpen(&file, F().dir.c_str()), -11);
    EXPECT_EQ(file, nullptr);
}

TEST(IsExcel5StreamNewer, ComparesTheStreamTimes) {
    // The two times differ by 2^32 and have equal low halves, so a comparison of the low 32 bits
    // alone would call them equal.
    const uint64_t early = 0x01D0000000000000ull, late = 0x01D0000100000000ull;
    struct Case {
        const char* what;
        std::vector<CfbEntry> entries;
        unsigned result;
    };
    // Read the codes by the table: 0 when "Book" is later, 1 when it is earlier or the times are
    // equal, 2 when "Book" is missing and 4 when "Workbook" is.
    const Case cases[] = {
        {"Book later", {{"Book", Stream(5), late}, {"Workbook", Stream(8), early}}, 0},
        {"Book earlier", {{"Book", Stream(5), early}, {"Workbook", Stream(8), late}}, 1},
        {"equal times", {{"Book", Stream(5), early}, {"Workbook", Stream(8), early}}, 1},
        {"zero times", {{"Book", Stream(5)}, {"Workbook", Stream(8)}}, 1},
        {"no Book", {{"Workbook", Stream(8), late}}, 2},
        {"no Workbook", {{"Book", Stream(5), late}}, 4},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteCfb("times" + std::to_string(n++) + ".xls", c.entries);
        EXPECT_EQ(TQ_ExcelFilter::IsExcel5StreamNewer(path.c_str()), c.result);
        if (c.result >= 2) {
            EXPECT_TRUE(FAILED(TQ_ExcelFilter::s_hrLastErrorState));
        }
    }
    // A file that cannot be opened gives the same 2 as a missing "Book", so the code alone does
    // not tell them apart.
    EXPECT_EQ(TQ_ExcelFilter::IsExcel5StreamNewer(F().missing.c_str()), 2u);
}
