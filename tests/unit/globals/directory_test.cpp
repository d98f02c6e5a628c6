// The workbook directory: the sheet table, visible-sheet names, code page,
// named ranges, and the file-password test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/filter_probe.h"
#include "support/biff_writer.h"

using tqtest::Body;
using tqtest::MemoryStream;
using tqtest::Probe;
using tqtest::ReadDirectory;
using tqtest::SheetType;
using tqtest::WorkbookBuilder;

namespace {

// Builds small workbooks in memory, has a filter probe walk their globals and compares the tables
// left behind with what was written. WorkbookBuilder gives the stream and the positions of its
// records; ReadDirectory runs the walk, and its last argument has to match the BIFF generation of
// that stream. A probe keeps state between walks, so the tests that reuse one also show what a new
// walk replaces and what a failed one leaves alone. Names copies the visible names out in table
// order.
std::vector<std::string> Names(const Probe& p) {
    std::vector<std::string> names;
    for (int i = 0; i < p.m_saSheetNames.GetSize(); ++i) names.push_back(p.SheetName(i));
    return names;
}

using Strings = std::vector<std::string>;

}  // namespace

// Two tables of different length are kept: offsets for all four sheets, names and indexes for the
// visible worksheets alone. The index links them: visible sheet 1 is Sheet3, m_waSheetIndex holds
// 3 for it, and offset 3 is its BOF. A visible number used directly as an offset index would land
// on Chart1.
TEST(ReadXLSheetNames, ChartAndHiddenSheetsStayInTheDirectoryOnly) {
    for (int biff : {5, 8}) {
        SCOPED_TRACE(biff);
        WorkbookBuilder book(biff);
        book.AddSheet("Sheet1");
        book.AddSheet("Chart1", SheetType::kChart);
        book.AddSheet("Sheet2", SheetType::kWorksheet, 1);
        book.AddSheet("Sheet3");
        const std::string stream = book.Stream();
        Probe p;
        ASSERT_EQ(ReadDirectory(p, stream, biff == 8), 1);
        EXPECT_EQ(Names(p), (Strings{"Sheet1", "Sheet3"}));
        ASSERT_EQ(p.m_waSheetIndex.GetSize(), 2);
        EXPECT_EQ(p.m_waSheetIndex.GetAt(0), 0);
        EXPECT_EQ(p.m_waSheetIndex.GetAt(1), 3);
        ASSERT_EQ(p.m_dwaSheetOffsets.GetSize(), 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p.m_dwaSheetOffsets.GetAt(i), book.Sheet(i).BofPos());
        EXPECT_EQ(p.m_lSheetCount, 2);
        EXPECT_EQ(p.m_lGlobalsPos, 0u);
    }
}

TEST(ReadXLSheetNames, NameEncodings) {
    struct Case {
        const char* what;
        int biff;
        std::string name;  // as given to the writer (8-bit names: bytes as they stand)
        bool wide;
        int codePage;  // -1: no CODEPAGE record
        std::string expected;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: unsplit, the
    // e of "es" would become part of the escape before it. An empty name depends on its width:
    // 16-bit gives the placeholder !!!, 8-bit stays empty.
    const Case cases[] = {
        {"BIFF8 16-bit, code page 1200", 8, "Donn\xC3\xA9" "es \xE2\x82\xAC", true, 1200, "Donn\xC3\xA9" "es \xE2\x82\xAC"},
        {"BIFF8 16-bit, code page 21010", 8, "\xD0\x94\xD0\xB0", true, 21010, "\xD0\x94\xD0\xB0"},
        {"BIFF8 16-bit, code page 1252", 8, "Data", true, 1252, "Data"},
        {"BIFF8 8-bit Latin-1 becomes UTF-8", 8, "\xE9t\xE9", false, 1200, "\xC3\xA9t\xC3\xA9"},
        {"BIFF8 16-bit, no characters", 8, "", true, 1200, "!!!"},
        {"BIFF8 8-bit, no characters", 8, "", false, 1200, ""},
        {"BIFF5 bytes as they stand", 5, "\xE9t\xE9", false, 1252, "\xE9t\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkbookBuilder book(c.biff);
        if (c.codePage >= 0) book.CodePage(static_cast<uint16_t>(c.codePage));
        book.AddSheet(c.name, SheetType::kWorksheet, 0, c.wide);
        Probe p;
        ASSERT_EQ(ReadDirectory(p, book.Stream(), c.biff == 8), 1);
        EXPECT_EQ(Names(p), Strings{c.expected});
        // The number is kept as the record gives it, so 21010 stays 21010 here; ConversionCodePage
        // does the mapping separately.
        EXPECT_EQ(p.m_lCodePage, c.codePage < 0 ? 0 : c.codePage);
    }
}

TEST(ConversionCodePage, WritersNumbersMapToKnownOnes) {
    // The first four numbers are replaced, 0 among them; the last three pass through unchanged.
    const std::pair<int32_t, int32_t> cases[] = {
        {21010, 1200}, {32768, 10000}, {32769, 1252}, {0, 1252}, {1251, 1251}, {1200, 1200}, {932, 932}};
    for (const auto& c : cases) EXPECT_EQ(TQ_ExcelFilter::ConversionCodePage(c.first), c.second) << c.first;
}

TEST(ReadXLSheetNames, NamedRangesBiff8) {
    WorkbookBuilder book(8);
    book.AddSheet("Sheet1");
    book.AddSheet("Sheet2");
    // A BIFF8 name refers to an entry of this list, not to a sheet. The first Data carries 1,
    // entry 1 stands for sheet 1, and so its m_lSheet is 1.
    book.ExternSheet(0, 0, 0).ExternSheet(0, 1, 1);
    book.Name("Data", 1, 0, 9, 0, 2);                         // $A$1:$C$10 of the second sheet
    book.Name("Wide\xC3\xA9", 0, 4, 5, 1, 1, 0, true);       // 16-bit name
    book.Name("Far", 7, 1, 2, 3, 4);                          // no such EXTERNSHEET entry
    book.Name("Data", 0, 100, 200, 0, 0);                     // same text again
    book.Name("Print_Area", 0, 0, 1, 0, 1, 0x0020);           // built-in: flags set
    book.NameRaw("Cell", Body().u8(0x3A).u16(0).u16(0).u16(0)); // a single-cell reference
    Probe p;
    ASSERT_EQ(ReadDirectory(p, book.Stream(), true), 1);
    EXPECT_EQ(p.m_vExternSheets, (std::vector<int32_t>{0, 1}));
    // Six names were written. Print_Area and Cell are left out, while Far and the second Data each
    // keep a row.
    ASSERT_EQ(p.m_vNamedRanges.size(), 4u);
    const TQ_ExcelFilter::NamedRange* data = p.findNamedRange("Data");
    ASSERT_NE(data, nullptr);
    // The look-up returns the table's own element, not a copy, so a pointer from it should not be
    // used after another walk has refilled the table.
    EXPECT_EQ(data, &p.m_vNamedRanges[0]);  // the first of two
    EXPECT_EQ(data->m_lSheet, 1);
    EXPECT_EQ(data->m_lFirstRow, 0);
    EXPECT_EQ(data->m_lFirstCol, 0);
    EXPECT_EQ(data->m_lLastRow, 9);
    EXPECT_EQ(data->m_lLastCol, 2);
    const TQ_ExcelFilter::NamedRange* wide = p.findNamedRange("Wide\xC3\xA9");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->m_lSheet, 0);
    const TQ_ExcelFilter::NamedRange* far = p.findNamedRange("Far");
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->m_lSheet, 7);  // raw index kept
    // Case has to match exactly. A name left out of the table and a null name both give a null
    // pointer, so a caller has to test the result.
    EXPECT_EQ(p.findNamedRange("data"), nullptr);
    EXPECT_EQ(p.findNamedRange("Print_Area"), nullptr);
    EXPECT_EQ(p.findNamedRange("Cell"), nullptr);
    EXPECT_EQ(p.findNamedRange(nullptr), nullptr);

    // A second walk leaves one copy with the same values.
    ASSERT_EQ(ReadDirectory(p, book.Stream(), true), 1);
    // If the walk added to the old tables instead of replacing them, there would be eight ranges
    // and four sheet entries here.
    ASSERT_EQ(p.m_vNamedRanges.size(), 4u);
    EXPECT_EQ(p.findNamedRange("Data")->m_lSheet, 1);
    EXPECT_EQ(p.m_vExternSheets.size(), 2u);
}

TEST(ReadXLSheetNames, NamedRangesBiff5) {
    WorkbookBuilder book(5);
    book.AddSheet("Sheet1");
    book.AddSheet("Sheet2");
    // The two top bits of a BIFF5 row are not part of the row number: 0xC009 has to come back as
    // row 9.
    book.Name("Data", -2, 0xC000 | 0, 0xC000 | 9, 0, 2);  // own book, second sheet; flag bits set
    book.Name("Plus", 3, 1, 1, 1, 1);
    book.Name("Zero", 0, 1, 1, 1, 1);
    Probe p;
    ASSERT_EQ(ReadDirectory(p, book.Stream(), false), 1);
    ASSERT_EQ(p.m_vNamedRanges.size(), 3u);
    const auto& data = p.m_vNamedRanges[0];
    EXPECT_EQ(data.m_sName, "Data");
    EXPECT_EQ(data.m_lSheet, 1);
    EXPECT_EQ(data.m_lFirstRow, 0);
    EXPECT_EQ(data.m_lLastRow, 9);
    EXPECT_EQ(data.m_lFirstCol, 0);
    EXPECT_EQ(data.m_lLastCol, 2);
    // The BIFF5 sheet number counts from one, whatever its sign: -2 gave 1 above and 3 gives 2
    // here. Zero has no sheet before it and ends as 65535, which is -1 in 16 bits.
    EXPECT_EQ(p.m_vNamedRanges[1].m_lSheet, 2);
    EXPECT_EQ(p.m_vNamedRanges[2].m_lSheet, 65535);
}

TEST(ReadXLSheetNames, EndsAndFailures) {
    WorkbookBuilder book(8);
    book.AddSheet("One");
    book.OmitGlobalsEof();
    const std::string whole = book.Stream();

    // The globals end with the stream, after whole records: success.
    const size_t firstSheet = book.Sheet(0).BofPos();
    Probe p;
    EXPECT_EQ(ReadDirectory(p, whole.substr(0, firstSheet), true), 1);
    EXPECT_EQ(p.m_lSheetCount, 1);

    // A body cut short: failure, and the count of the last good walk stays.
    const size_t boundSheet = book.BoundSheetPos()[0];
    EXPECT_EQ(ReadDirectory(p, whole.substr(0, boundSheet + 6), true), 0);
    EXPECT_EQ(p.m_lSheetCount, 1);

    // A read failure inside the globals stores the read's HRESULT.
    Probe q;
    MemoryStream failing(whole);
    failing.FailReadsAt(boundSheet + 2, STG_E_READFAULT);
    // ReadXLSheetNames is called directly here, so the BIFF8 flag has to be set by hand before the
    // walk.
    q.m_bBiff8Stream = 1;
    EXPECT_EQ(q.ReadXLSheetNames(&failing), 0);
    EXPECT_EQ(TQ_ExcelFilter::s_hrLastErrorState, STG_E_READFAULT);
    // This probe has had no successful walk, so its count is still -1, unlike p, which kept its 1.
    EXPECT_EQ(q.m_lSheetCount, -1);
}

TEST(ReadXLSheetNames, FilePassKeepsOffsetsAndHidesNames) {
    WorkbookBuilder book(8);
    book.FilePass();
    book.AddSheet("Secret");
    book.AddSheet("Chart", SheetType::kChart);
    book.AddSheet("Other");
    const std::string stream = book.Stream();
    Probe p;
    ASSERT_EQ(ReadDirectory(p, stream, true), 1);
    // Names and kinds are ciphertext behind FILEPASS: the sheets' own BOFs
    // tell the worksheets, which get the placeholder name.
    EXPECT_EQ(Names(p), (Strings{"!!!", "!!!"}));
    // The chart at position 1 is passed over, so the second visible sheet is directory entry 2.
    EXPECT_EQ(p.m_waSheetIndex.GetAt(1), 2);
    ASSERT_EQ(p.m_dwaSheetOffsets.GetSize(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.m_dwaSheetOffsets.GetAt(i), book.Sheet(i).BofPos());

    MemoryStream s1(stream);
    // The same probe checks both workbooks, so the 0 for the second has to come from its own
    // stream and not from the FILEPASS seen before.
    EXPECT_EQ(p.CheckXLFilePswdProtection(&s1), 1);
    WorkbookBuilder plain(8);
    plain.AddSheet("Open");
    MemoryStream s2(plain.Stream());
    EXPECT_EQ(p.CheckXLFilePswdProtection(&s2), 0);
}
