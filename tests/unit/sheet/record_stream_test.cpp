// The record stream: header and body reads, the cell-data ids, and the walks
// that find the selected sheet, measure it and locate one of its rows.
#include <gtest/gtest.h>

#include <functional>

#include "support/filter_probe.h"
#include "support/biff_writer.h"

using tqtest::BiffStream;
using tqtest::Body;
using tqtest::MemoryStream;
using tqtest::Probe;
using tqtest::SheetType;
using tqtest::WorkbookBuilder;
namespace rec = tqtest::rec;

namespace {

// Gives only the four header bytes, id before length and each low byte first, with no body behind
// them: Header(0x0809, 16) is 09 08 10 00.
std::string Header(uint16_t id, uint16_t length) { return Body().u16(id).u16(length).str(); }

// The header that follows the stream's position, as (id, first 16-bit body field).
std::pair<uint16_t, uint16_t> NextRecord(Probe& probe, MemoryStream& stream) {
    // A missing header yields 0xFFFF for both values. With a header but a body that is short,
    // passed over or under two bytes, only the second value stays 0xFFFF. A successful call leaves
    // the stream behind the whole record, so a second call sees the next one.
    unsigned short length = 0, id = 0;
    if (probe.ReadControlBlock(&stream, length, id) != 0) return {0xFFFF, 0xFFFF};
    // The caller owns this buffer and must release it with delete[].
    char* buffer = probe.AllocStreamBuf(&stream);
    uint16_t first = 0xFFFF;
    // The bytes pass through uint8_t because plain char may be signed: a low byte of 0x80 or more
    // would otherwise sign-extend and set all the high bits of the result.
    if (probe.ReadRecordBody(&stream, buffer, length) == tqBodyRead && length >= 2)
        first = static_cast<uint16_t>(static_cast<uint8_t>(buffer[0]) | (static_cast<uint8_t>(buffer[1]) << 8));
    delete[] buffer;
    return {id, first};
}

// Globals, a chart sheet, then two worksheets with their own DIMENSIONS; the
// first worksheet holds an embedded chart.
struct ChartFirstBook {
    // Kept next to the bytes because the tests ask it where each sheet's BOF starts.
    WorkbookBuilder book{8};
    std::string stream;
    ChartFirstBook() {
        // In the directory the sheets are 0, 1 and 2 with the chart first. Counting worksheets
        // only, "Data" is 0 and "More" is 1, so the same number can mean different sheets on the
        // two ways of SeekPastBOF.
        book.AddSheet("Chart1", SheetType::kChart);
        // Dimensions takes first row, row past the last, first column, column past the last: (2,
        // 5, 1, 3) covers rows 2 to 4 and columns 1 to 2, just the two cells written here.
        book.AddSheet("Data").Dimensions(2, 5, 1, 3).Number(2, 1, 1).EmbeddedChart().Number(4, 2, 2);
        book.AddSheet("More").Dimensions(0, 7, 0, 9).Number(6, 8, 3);
        stream = book.Stream();
    }
};

}  // namespace

// Result 0 is a whole header, 1 the end of the stream, 2 a read fault. A failing read counts as a
// fault only once part of the header has arrived; if it delivers nothing, it looks like the end
// and leaves the error state alone.
TEST(ReadControlBlock, Cases) {
    struct Case {
        const char* what;
        std::string bytes;
        size_t failAt;  // SIZE_MAX: reads never fail
        int result;
        HRESULT state;  // s_hrLastErrorState afterwards (preset to 0x1234)
    };
    const size_t never = SIZE_MAX;
    const Case cases[] = {
        {"empty stream", "", never, 1, 0x1234},
        {"header cut short", "\x09\x08\x10", never, 1, 0x1234},
        {"whole header", Header(0x0809, 16), never, 0, 0x1234},
        {"fails after two bytes", Header(0x0809, 16), 2, 2, STG_E_READFAULT},
        {"fails delivering nothing", Header(0x0809, 16), 0, 1, 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe probe;
        MemoryStream stream(c.bytes);
        if (c.failAt != never) stream.FailReadsAt(c.failAt);
        // The state is static and outlives each probe, so it is set again for every case;
        // otherwise the STG_E_READFAULT of one case could show up in the next.
        TQ_ExcelFilter::s_hrLastErrorState = 0x1234;
        // No case holds an id or length of 7, so a 7 afterwards proves that the arguments were not
        // touched.
        unsigned short length = 7, id = 7;
        EXPECT_EQ(probe.ReadControlBlock(&stream, length, id), c.result);
        EXPECT_EQ(TQ_ExcelFilter::s_hrLastErrorState, c.state);
        if (c.result == 0) {
            EXPECT_EQ(id, 0x0809);
            EXPECT_EQ(length, 16);
        } else {
            EXPECT_EQ(id, 7);  // written only for a header read
            EXPECT_EQ(length, 7);
        }
    }
}

TEST(ReadRecordBody, OversizedRecordIsPassedOverOnItsBoundary) {
    BiffStream s;
    s.Record(0x00FC, std::string(9000, 'x'));  // longer than any BIFF8 body
    s.Record(rec::kNumber, Body().u16(3).u16(4).u16(15).f64(1.5));
    Probe probe;
    MemoryStream stream(s.bytes);
    char* buffer = probe.AllocStreamBuf(&stream);
    unsigned short length = 0, id = 0;
    ASSERT_EQ(probe.ReadControlBlock(&stream, length, id), 0);
    EXPECT_EQ(probe.ReadRecordBody(&stream, buffer, length), tqBodyPassedOver);
    // Works only if the oversized record was skipped by its full length, to offset 4 + 9000 =
    // 9004. Stopping earlier would take filler bytes for a header, with id 0x7878.
    ASSERT_EQ(probe.ReadControlBlock(&stream, length, id), 0);
    EXPECT_EQ(id, rec::kNumber);
    EXPECT_EQ(probe.ReadRecordBody(&stream, buffer, length), tqBodyRead);
    delete[] buffer;
}

TEST(ReadRecordBody, ShortAndEmptyBodies) {
    Probe probe;
    char* buffer = probe.AllocStreamBuf(nullptr);
    MemoryStream empty("");
    // A record without a body counts as read even at the very end of the stream, as it must for an
    // EOF record that closes the file.
    EXPECT_EQ(probe.ReadRecordBody(&empty, buffer, 0), tqBodyRead);
    MemoryStream cut(std::string(10, 'x'));
    EXPECT_EQ(probe.ReadRecordBody(&cut, buffer, 20), tqBodyShort);
    MemoryStream cutLong(std::string(100, 'x'));
    // A length too large for the buffer takes the skipping way, which must still compare with the
    // stream's end: 9000 bytes cannot follow when 100 are left, so the result is short and not
    // passed over.
    EXPECT_EQ(probe.ReadRecordBody(&cutLong, buffer, 9000), tqBodyShort);  // would pass the end
    delete[] buffer;
}

TEST(IsDataCellType, ExactlyTheFifteenIds) {
    const unsigned short yes[] = {0x0006, 0x007E, 0x00BC, 0x00BD, 0x00D6, 0x00FC, 0x00FD, 0x00FF,
                                  0x0203, 0x0204, 0x0205, 0x0206, 0x0207, 0x027E, 0x0406};
    // Near misses of the accepted ids: 0x0106 and 0x017E share their low bytes with 0x0006 and
    // 0x007E, so a test of the low byte alone would fail here, and 0x00BE and 0x0208 directly
    // follow accepted ids, which catches a range that is one too wide.
    const unsigned short no[] = {0x0809, 0x0201, 0x00BE, 0x0208, 0x0200, 0x0000, 0x0106, 0x017E};
    Probe probe;
    for (unsigned short id : yes) EXPECT_EQ(probe.IsDataCellType(id), 1) << std::hex << id;
    for (unsigned short id : no) EXPECT_EQ(probe.IsDataCellType(id), 0) << std::hex << id;
}

TEST(CountCellsToImport, ProductOfTheRectangle) {
    Probe probe;
    // The rectangle holds column, row, column, row, and its right and bottom edges are included:
    // (4 - 1 + 1) * (11 - 2 + 1) = 40.
    probe.m_rcSelection = {1, 2, 4, 11};  // 10 rows, 4 columns
    EXPECT_EQ(probe.CountCellsToImport(), 40);
    // An empty sheet is written with -1 as its last column and row, which makes both factors zero.
    probe.m_rcSelection = {0, 0, -1, -1};
    EXPECT_EQ(probe.CountCellsToImport(), 0);
    // 16384 * 1048576 needs 64-bit arithmetic: in 32 bits the product wraps to 0 and a full sheet
    // would pass for an empty one. The count is capped at INT32_MAX instead.
    probe.m_rcSelection = {0, 0, 16383, 1048575};  // 2^34 cells: no wrap-around
    EXPECT_EQ(probe.CountCellsToImport(), INT32_MAX);
}

TEST(SeekPastBOF, DirectWayFindsTheDirectoryIndexBehindAChartSheet) {
    ChartFirstBook f;
    Probe probe;
    ASSERT_EQ(tqtest::ReadDirectory(probe, f.stream, true), 1);
    probe.m_lCurSheet = 1;  // "Data"
    MemoryStream stream(f.stream);
    ASSERT_EQ(probe.SeekPastBOF(&stream, probe.m_lCurSheet), 1);
    // The stream stands behind the BOF: 4 header bytes and the 16 body bytes of a BIFF8 BOF.
    EXPECT_EQ(stream.Position(), f.book.Sheet(1).BofPos() + 4 + 16);
}

TEST(SeekPastBOF, CountingWayCountsWorksheetsOnly) {
    ChartFirstBook f;
    struct Case {
        // Counts worksheets from 0 and is no directory index: "Data" is 0 here but 1 in the test
        // above.
        int32_t sheet;
        int found;
        size_t after;  // position expected after success
    };
    const Case cases[] = {
        {0, 1, f.book.Sheet(1).BofPos() + 20},  // the first worksheet, behind the chart sheet
        {1, 1, f.book.Sheet(2).BofPos() + 20},  // the embedded chart's BOF is no sheet
        {-1, 1, 20},                            // the globals' BOF, first of the stream
        {2, 0, 0},                              // no third worksheet: rewound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        Probe probe;  // no directory: nothing recorded
        probe.m_lCurSheet = c.sheet;
        MemoryStream stream(f.stream);
        EXPECT_EQ(probe.SeekPastBOF(&stream, c.sheet), c.found);
        EXPECT_EQ(stream.Position(), c.after);
    }
}

TEST(SeekPastBOF, NoBOFAtTheRecordedPosition) {
    ChartFirstBook f;
    Probe probe;
    ASSERT_EQ(tqtest::ReadDirectory(probe, f.stream, true), 1);
    // Moves the recorded offset to the record behind the BOF, so a valid header is read there but
    // with the wrong id. The seek has to fail and not fall back to counting, where index 1 would
    // select "More" instead of "Data".
    probe.m_dwaSheetOffsets.SetAtGrow(1, static_cast<uint32_t>(f.book.Sheet(1).BofPos() + 20));
    probe.m_lCurSheet = 1;
    MemoryStream stream(f.stream);
    TQ_ExcelFilter::s_hrLastErrorState = 0;
    EXPECT_EQ(probe.SeekPastBOF(&stream, 1), 0);
    EXPECT_EQ(TQ_ExcelFilter::s_hrLastErrorState, E_UNEXPECTED);
}

// The area is the union of the DIMENSIONS record and the cells that hold values, within the
// selected sheet's own records. Each case breaks one part of that rule, and its expected area
// differs from what a walk without that part would give.
TEST(GetXLSize, MeasuresTheSelectedSheet) {
    struct Case {
        const char* what;
        int biff;
        std::function<void(WorkbookBuilder&)> build;
        int32_t sheet;  // directory index
        int result;
        // Left, top, right, bottom, with the last column and row included, while DIMENSIONS stores
        // one past the last: rows 2 to 70000 and columns 1 to 4 become {1, 2, 3, 69999}. An empty
        // area is {0, 0, -1, -1}.
        RECT area;
    };
    const Case cases[] = {
        {"BIFF8 DIMENSIONS", 8, [](WorkbookBuilder& b) { b.AddSheet("S").Dimensions(2, 70000, 1, 4); }, 0, 1,
         {1, 2, 3, 69999}},
        {"BIFF5 DIMENSIONS", 5, [](WorkbookBuilder& b) { b.AddSheet("S").Dimensions(3, 9, 2, 6); }, 0, 1,
         {2, 3, 5, 8}},
        {"all-zero DIMENSIONS", 8, [](WorkbookBuilder& b) { b.AddSheet("S").Dimensions(0, 0, 0, 0); }, 0, 1,
         {0, 0, -1, -1}},
        {"no DIMENSIONS: value cells only", 8,
         [](WorkbookBuilder& b) {
             // Only three records count: (3, 2), (7, 1) and the MULRK in row 5 over columns 4 and
             // 5. They span columns 1 to 5 and rows 3 to 7; with the blanks counted too, the area
             // would be {0, 0, 9, 9}.
             b.AddSheet("S").OmitDimensions().Blank(0, 0).Number(3, 2, 1).LabelSst(7, 1, 0).MulRk(5, 4, {{15, 1}, {15, 2}})
                 .MulBlank(9, 0, 9);
         },
         0, 1, {1, 3, 5, 7}},
        {"no DIMENSIONS, no cells: empty, not the next sheet's", 8,
         [](WorkbookBuilder& b) {
             // The walk has to stop at the end of this sheet. Reading on would reach the
             // DIMENSIONS of "B" and report {0, 0, 4, 4}.
             b.AddSheet("A").OmitDimensions();
             b.AddSheet("B").Dimensions(0, 5, 0, 5);
         },
         0, 1, {0, 0, -1, -1}},
        {"cells after an embedded chart still count", 8,
         [](WorkbookBuilder& b) { b.AddSheet("S").OmitDimensions().Number(1, 1, 1).EmbeddedChart().Number(8, 6, 2); },
         0, 1, {1, 1, 6, 8}},
        // Writers that understate DIMENSIONS: the value cells widen it.
        {"a row below DIMENSIONS", 8, [](WorkbookBuilder& b) { b.AddSheet("S").Dimensions(0, 3, 0, 2).Number(5, 1, 1); },
         0, 1, {0, 0, 1, 5}},
        {"a column right of DIMENSIONS", 8,
         [](WorkbookBuilder& b) { b.AddSheet("S").Dimensions(0, 2, 0, 2).LabelSst(1, 4, 0); }, 0, 1, {0, 0, 4, 1}},
        {"a MULRK past the recorded columns", 8,
         [](WorkbookBuilder& b) { b.AddSheet("S").Dimensions(0, 1, 0, 2).MulRk(0, 1, {{15, 1}, {15, 2}, {15, 3}}); },
         0, 1, {0, 0, 3, 0}},
        {"a BOOLERR past the recorded columns (BIFF5)", 5,
         [](WorkbookBuilder& b) { b.AddSheet("S").Dimensions(0, 1, 0, 1).Number(0, 0, 1).Bool(0, 6, true); }, 0, 1,
         {0, 0, 6, 0}},
        {"cells above and left of DIMENSIONS", 8,
         [](WorkbookBuilder& b) { b.AddSheet("S").Dimensions(5, 7, 5, 7).Number(6, 6, 1).FormulaNumber(1, 2, 2); },
         0, 1, {2, 1, 6, 6}},
        {"all-zero DIMENSIONS with cells: the cells' area", 8,
         [](WorkbookBuilder& b) { b.AddSheet("S").Dimensions(0, 0, 0, 0).Number(2, 3, 1).Label(4, 1, "x"); }, 0, 1,
         {1, 2, 3, 4}},
        {"DIMENSIONS A1:A1 for a 4x4 block", 8,
         [](WorkbookBuilder& b) {
             auto& s = b.AddSheet("S").Dimensions(0, 1, 0, 1);
             for (uint16_t r = 0; r < 4; ++r)
                 for (uint16_t c = 0; c < 4; ++c) s.Number(r, c, r + c);
         },
         0, 1, {0, 0, 3, 3}},
        {"BLANK and MULBLANK do not widen it", 8,
         [](WorkbookBuilder& b) { b.AddSheet("S").Dimensions(0, 1, 0, 1).Blank(5, 5).MulBlank(6, 0, 9); }, 0, 1,
         {0, 0, 0, 0}},
        {"an EOF with a body does not end the sheet", 8,
         [](WorkbookBuilder& b) { b.AddSheet("S").Dimensions(0, 1, 0, 1).Raw(rec::kEof, "xy").Number(9, 9, 1); }, 0, 1,
         {0, 0, 9, 9}},
        {"cells of an embedded chart do not count", 8,
         [](WorkbookBuilder& b) {
             // A well-formed NUMBER at row 40, column 40, placed inside the chart. A walk that
             // ignores the nesting of BOF and EOF would take it for a cell of the sheet and widen
             // the area to {0, 0, 40, 40}.
             const std::string number = Body().u16(40).u16(40).u16(15).f64(1);
             b.AddSheet("S").Dimensions(0, 1, 0, 1).EmbeddedChart({{rec::kNumber, number}});
         },
         0, 1, {0, 0, 0, 0}},
        {"the next sheet's cells do not count", 8,
         [](WorkbookBuilder& b) {
             b.AddSheet("A").Dimensions(0, 1, 0, 1);
             b.AddSheet("B").Dimensions(0, 1, 0, 1).Number(30, 30, 1);
         },
         0, 1, {0, 0, 0, 0}},
        {"chart sheet first, second sheet selected", 8,
         [](WorkbookBuilder& b) {
             b.AddSheet("C", SheetType::kChart);
             b.AddSheet("S").Dimensions(4, 6, 0, 2);
         },
         1, 1, {0, 4, 1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkbookBuilder book(c.biff);
        c.build(book);
        const std::string bytes = book.Stream();
        Probe probe;
        // Read before measuring so that the sheet number is a directory index, chart sheets
        // included; without a directory it would count worksheets only.
        ASSERT_EQ(tqtest::ReadDirectory(probe, bytes, c.biff == 8), 1);
        probe.m_lCurSheet = c.sheet;
        MemoryStream stream(bytes);
        EXPECT_EQ(probe.GetXLSize(&stream), c.result);
        const RECT& r = probe.m_rcSelection;
        EXPECT_EQ(r.left, c.area.left);
        EXPECT_EQ(r.top, c.area.top);
        EXPECT_EQ(r.right, c.area.right);
        EXPECT_EQ(r.bottom, c.area.bottom);
        // Rows and columns are counted from zero to the last used one, not from the area's first:
        // {1, 2, 3, 69999} gives 70000 rows and 4 columns. The empty area gives 0 and 0.
        EXPECT_EQ(probe.m_lSheetRows, c.area.bottom + 1);
        EXPECT_EQ(probe.m_lSheetCols, c.area.right + 1);
        EXPECT_EQ(stream.Position(), 0u);  // rewound
    }
}

TEST(GetXLSize, UnfoundSheetTakesTheFirstDimensionsOfTheStream) {
    WorkbookBuilder book(8);
    book.AddSheet("A").Dimensions(1, 3, 1, 3);
    book.AddSheet("B").Dimensions(0, 9, 0, 9);
    Probe probe;  // no directory; worksheet 5 does not exist
    probe.m_lCurSheet = 5;
    // Set by hand, since no directory is read here. It matters because DIMENSIONS holds its rows
    // in 32 bits in BIFF8 but in 16 bits in BIFF5.
    probe.m_bBiff8Stream = 1;
    MemoryStream stream(book.Stream());
    EXPECT_EQ(probe.GetXLSize(&stream), 1);
    // Rows 1 to 2 of "A"; the record of "B" would give 8.
    EXPECT_EQ(probe.m_rcSelection.bottom, 2);
}

namespace {

// A dense sheet of 100 rows, one NUMBER in each of 3 columns per row, laid
// out in row blocks of 32 rows with an INDEX record.
struct DenseBook {
    WorkbookBuilder book{8};
    std::string stream;
    // The argument takes the place of the default initializer of book, so the same layout can be
    // built as BIFF5.
    explicit DenseBook(int biff = 8) : book(biff) {
        // This sheet has no INDEX, which the failing case {0, 0} of SeekToStreamPosition relies
        // on, and it makes "Dense" directory index 1.
        book.AddSheet("First").Number(0, 0, 1);
        auto& s = book.AddSheet("Dense").SetLayout(tqtest::SheetBuilder::Layout::kRowBlocks).WithIndex();
        // The blocks start at rows 0, 32, 64 and 96, and the last holds only four rows. Other rows
        // cannot be sought directly.
        for (uint16_t r = 0; r < 100; ++r)
            for (uint16_t c = 0; c < 3; ++c) s.Number(r, c, r * 10 + c);
        stream = book.Stream();
    }
};

}  // namespace

TEST(XLSeekToPosition, FirstRowOfEveryRowBlock) {
    for (int biff : {8, 5}) {
        SCOPED_TRACE(biff);
        DenseBook f(biff);
        Probe probe;
        ASSERT_EQ(tqtest::ReadDirectory(probe, f.stream, biff == 8), 1);
        probe.m_lCurSheet = 1;
        for (int32_t row : {0, 32, 64, 96}) {
            SCOPED_TRACE(row);
            // The wanted row is passed through this member, not as an argument.
            probe.m_lSSRow = row;
            MemoryStream stream(f.stream);
            ASSERT_EQ(probe.XLSeekToPosition(&stream), 1);
            // The stream stands on the row's first cell.
            const auto next = NextRecord(probe, stream);
            EXPECT_EQ(next.first, rec::kNumber);
            // The body of a NUMBER begins with its row, so the second value tells which row the
            // seek reached.
            EXPECT_EQ(next.second, row);
        }
    }
}

TEST(SeekToStreamPosition, ResultsAndErrorStates) {
    DenseBook f;
    Probe probe;
    // Hands over the stream without reading the directory, which is what the first call below
    // needs to fail with E_PENDING.
    probe.UseStream(f.stream, true);
    TQ_ExcelFilter::s_hrLastErrorState = 0;
    EXPECT_EQ(probe.SeekToStreamPosition(0, 0), 0);  // no directory yet
    EXPECT_EQ(TQ_ExcelFilter::s_hrLastErrorState, E_PENDING);

    ASSERT_EQ(probe.ReadSheetNames(), 1);
    struct Case {
        // Two sheets exist, so 2 and -1 are out of range, as is row 100 of a sheet with rows 0 to
        // 99: E_INVALIDARG. A row in range that the INDEX cannot lead to gives E_UNEXPECTED.
        int32_t sheet;
        int row;
        int result;
        HRESULT state;
    };
    const Case cases[] = {
        {1, 0, 1, 0},           {1, 32, 1, 0},          {1, 99, 0, E_UNEXPECTED},  // not a block's first row
        {1, 33, 0, E_UNEXPECTED}, {1, 100, 0, E_INVALIDARG}, {2, 0, 0, E_INVALIDARG},
        {-1, 0, 0, E_INVALIDARG}, {0, 0, 0, E_UNEXPECTED},  // no INDEX in the first sheet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sheet << "/" << c.row);
        // Unlike ReadControlBlock, a successful seek also writes the state: the preset has to turn
        // into 0.
        TQ_ExcelFilter::s_hrLastErrorState = 0x1234;
        EXPECT_EQ(probe.SeekToStreamPosition(c.sheet, c.row), c.result);
        EXPECT_EQ(TQ_ExcelFilter::s_hrLastErrorState, c.state);
    }
    EXPECT_EQ(probe.m_lSSRow, 0);  // the last call's row, stored before its checks
    // The call is refused, yet its row stays in m_lSSRow, so that member is no sign of a
    // successful seek.
    probe.SeekToStreamPosition(1, 100);
    EXPECT_EQ(probe.m_lSSRow, 100);
}

TEST(XLSeekToPosition, IndexAfterOtherSheetHeaderRecords) {
    // A sheet whose INDEX does not follow its BOF directly, as some writers
    // lay it out: BOF, CALCMODE, INDEX, DIMENSIONS, two ROWs, two cells, DBCELL.
    BiffStream s;
    s.Record(rec::kBof, Body().u16(0x0600).u16(0x0005).zeros(12));
    // The sheet's BOF position is not known yet, so a zero holds its place until the sheet has
    // been written.
    const size_t boundSheet = s.Record(rec::kBoundSheet, Body().u32(0).u8(0).u8(0).str8("S", false));
    s.Record(rec::kEof, "");
    const size_t bof = s.Record(rec::kBof, Body().u16(0x0600).u16(0x0010).zeros(12));
    s.Record(0x000D, Body().u16(1));  // CALCMODE
    // Names rows 5 up to but not including 7. The last of the five fields, 16 bytes into the body,
    // is the DBCELL position, also filled in later.
    const size_t index = s.Record(rec::kIndex, Body().u32(0).u32(5).u32(7).u32(0).u32(0));
    s.Record(rec::kDimensions, Body().u32(5).u32(7).u16(0).u16(1).u16(0));
    const size_t firstRow = s.Record(rec::kRow, Body().u16(5).u16(0).u16(1).zeros(10));
    s.Record(rec::kRow, Body().u16(6).u16(0).u16(1).zeros(10));
    const size_t cell5 = s.Record(rec::kNumber, Body().u16(5).u16(0).u16(15).f64(1));
    const size_t cell6 = s.Record(rec::kNumber, Body().u16(6).u16(0).u16(15).f64(2));
    // Taken before the DBCELL is written, because its first field counts back from its own start.
    const size_t dbCell = s.Position();
    const size_t firstRowEnd = firstRow + 20;  // the first offset counts from here
    // The fields come to 76, 20 and 18: back over two ROWs of 20 bytes and two NUMBERs of 18, then
    // over the second ROW, then over the first NUMBER. A reader goes from dbCell back 76 to the
    // first ROW, on 20 to its end and on 20 again to reach cell5.
    s.Record(rec::kDbCell, Body().u32(static_cast<uint32_t>(dbCell - firstRow))
                               .u16(static_cast<uint32_t>(cell5 - firstRowEnd))
                               .u16(static_cast<uint32_t>(cell6 - cell5)));
    s.Record(rec::kEof, "");
    // The 4 skips the record header; the BOF position is the first field of the body.
    s.Patch32(boundSheet + 4, static_cast<uint32_t>(bof));
    s.Patch32(index + 4 + 16, static_cast<uint32_t>(dbCell));

    Probe probe;
    ASSERT_EQ(tqtest::ReadDirectory(probe, s.bytes, true), 1);
    probe.m_lCurSheet = 0;
    probe.m_lSSRow = 5;
    MemoryStream stream(s.bytes);
    ASSERT_EQ(probe.XLSeekToPosition(&stream), 1);
    // The seek stops before the cell's header, so that the next ReadControlBlock reads the cell
    // itself.
    EXPECT_EQ(stream.Position(), cell5);
}
