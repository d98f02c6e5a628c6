/*
 * Checks the parts of TQ_BaseFilter that need no real import or export: initial state and copying,
 * file type classification, file checks, row counting and column width. TestFilter stubs the two
 * file operations and opens up inner state, while SheetJunction supplies cells from a map and
 * counts the reads. Input files go through WriteFile into one scratch folder, so each case needs
 * its own name.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "support/paths.h"
#include "tarquell/TQ_BaseFilter.h"

namespace {

// A junction whose worksheet is a map of cells, for GetWidestString.
class SheetJunction : public TQ_Junction {
public:
    SheetJunction() : TQ_Junction(1) {}
    int PutCellValue(int32_t, int32_t, void*, CellDataType, CellFormatInfo*) override { return 1; }
    int GetCellValue(int32_t row, int32_t col, void** value, CellDataType* type, CellFormatInfo*) override {
        // Counted before the lookup, so reads of empty cells are included.
        ++calls;
        auto it = cells.find({row, col});
        if (it == cells.end()) return 0;
        *type = it->second.first;
        *value = const_cast<char*>(it->second.second.c_str());
        // The value points into the map entry and is usable only until that entry changes.
        return 1;
    }
    std::map<std::pair<int32_t, int32_t>, std::pair<CellDataType, std::string>> cells;
    int calls = 0;
};

class TestFilter : public TQ_BaseFilter {
public:
    int32_t DoImport(int32_t, TQ_Junction*, const char*, int32_t, int32_t) override { return 0; }
    int32_t DoExport(int32_t, TQ_Junction*, const char*, const RECT*, unsigned int) override { return -16; }
    using TQ_BaseFilter::GetWidestString;
    using TQ_BaseFilter::VerifyFile;
    void Attach(TQ_Junction* j, RECT selection) {
        m_pJunction = j;
        m_rcSelection = selection;
    }
    const char* FileName() const { return m_szFileName; }
    const RECT& Selection() const { return m_rcSelection; }
    int32_t FileType() const { return m_lFileType; }
    int FirstRowNames() const { return m_bFirstRowNames; }
    int32_t Separator() const { return m_nSeparator; }
    void SetFileName(const char* name) { std::snprintf(m_szFileName, sizeof m_szFileName, "%s", name); }
};

// Binary mode keeps line ends byte for byte, on which the row counts depend. The path is returned
// even if the file cannot be opened, so the caller's expectation has to notice.
std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = tqtest::ScratchDir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return path;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace

TEST(BaseFilter, ConstructorAndCopy) {
    TestFilter f;
    EXPECT_EQ(f.FileName()[0], '\0');
    EXPECT_EQ(f.FileName()[TQ_MAX_PATH - 1], '\0');
    EXPECT_EQ(f.FileType(), -1);
    EXPECT_EQ(f.FirstRowNames(), 1);
    EXPECT_EQ(f.Separator(), ',');
    // The bitwise OR is zero only if all four edges are zero.
    EXPECT_EQ(f.Selection().left | f.Selection().top | f.Selection().right | f.Selection().bottom, 0);
    f.SetFileName("/tmp/book.xls");
    TestFilter copy(f);
    EXPECT_STREQ(copy.FileName(), "/tmp/book.xls");
    RECT extent{1, 2, 3, 4};
    EXPECT_EQ(f.SetFileStats(0, extent), 0);
    EXPECT_EQ(extent.right, 3);
    int32_t a = 7, b = 8;
    EXPECT_EQ(f.ResolveWorksheetColumnType(0, a, b), 0);
    EXPECT_EQ(a + b, 15);
}

TEST(BaseFilter, FileTypeRegistry) {
    // Runs two values past each end of the known range 0 to 19, so both borders are covered.
    for (int32_t t = -2; t <= 21; ++t) {
        const bool known = t >= 0 && t <= 19;
        EXPECT_EQ(TQ_BaseFilter::FileTypeSupported(t), known ? 1 : 0) << t;
        EXPECT_EQ(TQ_BaseFilter::IsDatabaseType(t), t == 5 || t == 6 || t == 10 ? 1 : 0) << t;
        EXPECT_EQ(TQ_BaseFilter::IsTextType(t), t == 18 || t == 19 ? 1 : 0) << t;
        EXPECT_EQ(TQ_BaseFilter::MultiSheetFileType(t), t == 8 || t == 9 ? 1 : 0) << t;
    }
    EXPECT_EQ(TQ_BaseFilter::FileTypeSupported(INT32_MIN), 0);
    EXPECT_EQ(TQ_BaseFilter::FileTypeSupported(INT32_MAX), 0);
}

TEST(BaseFilter, VerifyFile) {
    TestFilter f;
    const std::string file = WriteFile("verify.txt", "x");
    EXPECT_EQ(f.VerifyFile(nullptr), 0);
    EXPECT_EQ(f.VerifyFile(""), 0);
    EXPECT_EQ(f.VerifyFile(tqtest::ScratchDir().c_str()), 1);
    EXPECT_EQ(f.VerifyFile(file.c_str()), 1);
    EXPECT_EQ(f.VerifyFile((tqtest::ScratchDir() + "/missing.xls").c_str()), 0);
    // The literal is split because c is a hex digit and would otherwise be taken into the \xBC
    // escape.
    const std::string utf8 = WriteFile("b\xC3\xBC" "cher.xls", "x");
    EXPECT_EQ(f.VerifyFile(utf8.c_str()), 1);
}

TEST(BaseFilter, CountTextFileRows) {
    struct Case {
        const char* name;
        std::string content;
        int32_t rows;
    };
    // The expected counts fit pieces of at most 1022 bytes, each counted as a row: 2500 bytes make
    // 1022 + 1022 + 456, hence 3. After 1022 letters the line end falls into a second piece; after
    // 1021 it still fits the first.
    const Case cases[] = {
        {"empty", "", 0},
        {"three lines, last open", "a\nb\nc", 3},
        {"three lines", "a\nb\nc\n", 3},
        {"blank lines", "\n\n", 2},
        {"one line of 2500", std::string(2500, 'x'), 3},
        {"exactly 1022", std::string(1022, 'x') + "\n", 2},
        {"1021 and its line end", std::string(1021, 'x') + "\n", 1},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = WriteFile("rows" + std::to_string(i++) + ".txt", c.content);
        EXPECT_EQ(TQ_BaseFilter::CountTextFileRows(path.c_str()), c.rows) << c.name;
    }
    EXPECT_EQ(TQ_BaseFilter::CountTextFileRows((tqtest::ScratchDir() + "/none.txt").c_str()), -1);
    EXPECT_EQ(TQ_BaseFilter::CountTextFileRows(nullptr), -1);
}

TEST(BaseFilter, GetWidestString) {
    TestFilter f;
    EXPECT_EQ(f.GetWidestString(0), 0);  // no junction
    SheetJunction j;
    j.cells[{1, 2}] = {cdtText, "abc"};
    j.cells[{2, 2}] = {cdtText, "abcdefg"};
    j.cells[{3, 2}] = {cdtNumber, "not text at all"};
    j.cells[{4, 2}] = {cdtText, "outside the rows"};
    j.cells[{2, 3}] = {cdtText, "other column, longer"};
    // Top 1 and bottom 3 select rows 1 to 3 inclusive. The number in row 3 is read but not
    // measured, which gives 3 calls and width 7; the longer texts in row 4 and in column 3 must
    // not count.
    f.Attach(&j, RECT{0, 1, 5, 3});
    EXPECT_EQ(f.GetWidestString(2), 7);
    EXPECT_EQ(j.calls, 3);
    EXPECT_EQ(f.GetWidestString(9), 0);  // nothing in the column
    f.Attach(&j, RECT{0, 3, 5, 1});      // top beyond bottom
    EXPECT_EQ(f.GetWidestString(2), 0);
}
