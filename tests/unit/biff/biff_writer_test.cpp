// Checks of the test-side BIFF writer where a fault of its own would make the
// reader's tests pass or fail for the wrong reason: stream positions written
// into records, and shared strings split across CONTINUE records.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>

#include "support/biff_writer.h"
#include "support/recording_junction.h"

namespace tqtest {
namespace {

// The bytes pass through unsigned char, or a value such as 0xCD would be sign-extended and spoil
// the high bits. The low byte comes first, and at() throws when a record is too short instead of
// reading past it.
uint32_t U16(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8;
}
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

std::map<size_t, ParsedRecord> ByPosition(const std::string& stream) {
    std::map<size_t, ParsedRecord> out;
    for (const ParsedRecord& r : ParseRecords(stream)) out[r.pos] = r;
    return out;
}

// ---------------------------------------------------------------- BOUNDSHEET

class BoundSheetTest : public ::testing::TestWithParam<int> {};

TEST_P(BoundSheetTest, OffsetsPointAtEachSheetsBof) {
    const int biff = GetParam();
    WorkbookBuilder wb(biff);
    // Six bytes: id 0x0099, body length 2, two bytes of body. The explicit length is needed
    // because the literal contains a zero, and the globals' BOF then lies at 6.
    wb.Prefix(std::string("\x99\x00\x02\x00\xAB\xCD", 6));  // the globals need not start the stream
    wb.AddSheet("Sheet1").Number(0, 0, 1);
    wb.AddSheet("Chart1", SheetType::kChart);
    wb.AddSheet("Macro1", SheetType::kMacro, 1).Number(2, 2, 3);
    wb.AddSheet("Module1", SheetType::kVbModule, 2);
    wb.AddSheet("Sheet2", SheetType::kWorksheet, 0, biff == 8).Label(0, 0, "x");
    const std::string stream = wb.Stream();
    const auto records = ByPosition(stream);
    ASSERT_EQ(records.begin()->first, 0u);
    ASSERT_EQ(records.at(6).id, rec::kBof);

    // The three arrays run in the order of the AddSheet calls. BOF and BOUNDSHEET number the sheet
    // kinds differently: the macro sheet is 0x0040 in its BOF and 1 in BOUNDSHEET.
    const uint16_t types[] = {0x0010, 0x0020, 0x0040, 0x0006, 0x0010};
    const uint8_t kinds[] = {0, 2, 1, 6, 0};
    const uint8_t visibility[] = {0, 0, 1, 2, 0};
    ASSERT_EQ(wb.BoundSheetPos().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const ParsedRecord& bs = records.at(wb.BoundSheetPos()[i]);
        ASSERT_EQ(bs.id, rec::kBoundSheet);
        EXPECT_EQ(static_cast<uint8_t>(bs.body[4]), visibility[i]);
        EXPECT_EQ(static_cast<uint8_t>(bs.body[5]), kinds[i]);
        uint32_t pos = U32(bs.body, 0);
        EXPECT_EQ(pos, wb.Sheet(i).BofPos());
        ASSERT_TRUE(records.count(pos));
        const ParsedRecord& bof = records.at(pos);
        EXPECT_EQ(bof.id, rec::kBof);
        ASSERT_EQ(bof.body.size(), biff == 8 ? 16u : 8u);
        EXPECT_EQ(U16(bof.body, 0), biff == 8 ? 0x0600u : 0x0500u);
        EXPECT_EQ(U16(bof.body, 2), types[i]);
    }
    // The 16-bit name keeps its layout: count, flag byte 1, UTF-16LE.
    if (biff == 8) {
        // Body bytes 0 to 5 hold position, visibility and kind, so the name starts at 6: 2 bytes
        // of count and flag plus 6 characters of 2 bytes make 14. The literal is broken before the
        // 2 because \0 followed by that digit would be read as one octal escape.
        EXPECT_EQ(records.at(wb.BoundSheetPos()[4]).body.substr(6),
                  std::string("\x06\x01S\0h\0e\0e\0t\0" "2\0", 14));
    }
}

INSTANTIATE_TEST_SUITE_P(Biff, BoundSheetTest, ::testing::Values(5, 8));

// ---------------------------------------------------------------- INDEX / DBCELL / ROW

class RowBlockTest : public ::testing::TestWithParam<int> {};

TEST_P(RowBlockTest, IndexDbCellAndRowOffsetsAgree) {
    const int biff = GetParam();
    WorkbookBuilder wb(biff);
    wb.Prefix(std::string("\x99\x00\x00\x00", 4));
    SheetBuilder& s = wb.AddSheet("Dense");
    s.SetLayout(SheetBuilder::Layout::kRowBlocks).WithIndex();
    // Rows 0-99 with gaps (row 40, rows 64-70), cells added out of row order.
    for (int r = 99; r >= 0; --r) {
        // Blocks cover 32 rows, so the first gap lies inside the second block and the other at the
        // very start of the third, whose first cell belongs to row 71.
        if (r == 40 || (r >= 64 && r <= 70)) continue;
        s.RkValue(static_cast<uint16_t>(r), 0, r).Number(static_cast<uint16_t>(r), 1, r);
        // Falls between the cells of this row and those of the next used one, so the cell offsets
        // come out right only if they include its 5 bytes.
        if (r % 10 == 0) s.Raw(0x0099, "z");  // a non-cell record beside its row's cells
    }
    const std::string stream = wb.Stream();
    const auto records = ByPosition(stream);

    const ParsedRecord* index = nullptr;
    for (const auto& r : records)
        if (r.second.id == rec::kIndex) index = &r.second;
    ASSERT_NE(index, nullptr);
    // The row numbers take 4 bytes in BIFF8 and 2 in BIFF5, which moves the start of the DBCELL
    // positions from 12 to 16.
    const size_t first = biff == 8 ? 16 : 12;
    EXPECT_EQ(biff == 8 ? U32(index->body, 4) : U16(index->body, 4), 0u);     // first row
    EXPECT_EQ(biff == 8 ? U32(index->body, 8) : U16(index->body, 6), 100u);   // last row + 1
    ASSERT_EQ(index->body.size(), first + 4 * 4);  // four blocks of 32 rows

    // Runs on across the blocks without a reset, so a row listed twice or left out shows in the
    // next comparison or in the final count of 100.
    int expectedRow = 0;
    for (size_t b = 0; b < 4; ++b) {
        SCOPED_TRACE(b);
        const size_t dbPos = 4 + U32(index->body, first + 4 * b);  // stored relative to the globals' BOF
        ASSERT_TRUE(records.count(dbPos));
        const ParsedRecord& db = records.at(dbPos);
        ASSERT_EQ(db.id, rec::kDbCell);
        EXPECT_EQ(dbPos, wb.Sheet(0).DbCellPos()[b]);
        // The first field of DBCELL is a distance back from the DBCELL itself to the first ROW of
        // its block.
        const size_t rowPos = dbPos - U32(db.body, 0);
        ASSERT_TRUE(records.count(rowPos));
        ASSERT_EQ(records.at(rowPos).id, rec::kRow);
        EXPECT_EQ(rowPos, wb.Sheet(0).BlockRowPos()[b]);

        // Each rgdb entry leads to the first cell of the next used row of the block.
        size_t cellPos = rowPos + 20;
        for (size_t k = 4; k < db.body.size(); k += 2) {
            while (expectedRow == 40 || (expectedRow >= 64 && expectedRow <= 70)) ++expectedRow;
            // The first entry counts from the second ROW record's place, 20 bytes after the first
            // (4 of header, 16 of body), and each later one from the first cell of the row before,
            // hence the running sum.
            cellPos += U16(db.body, k);
            ASSERT_TRUE(records.count(cellPos));
            const ParsedRecord& cell = records.at(cellPos);
            EXPECT_EQ(cell.id, rec::kRk);  // first record of the row in file order
            EXPECT_EQ(U16(cell.body, 0), static_cast<uint32_t>(expectedRow));
            ++expectedRow;
        }
    }
    EXPECT_EQ(expectedRow, 100);
}

INSTANTIATE_TEST_SUITE_P(Biff, RowBlockTest, ::testing::Values(5, 8));

// ---------------------------------------------------------------- SST splits

struct DecodedString {
    std::u16string units;
    std::vector<std::pair<uint16_t, uint16_t>> runs;
    std::string phonetic;
};

// Reads the SST and its CONTINUE records as the format defines them: a split
// inside the characters repeats the width byte, any other split is transparent.
class SstReader {
public:
    explicit SstReader(std::vector<std::string> bodies) : bodies_(std::move(bodies)) {}

    // Decodes in one pass from the first body to the last, with rec_ and off_ as the shared read
    // position. The unique count drives the loop, so a count too high makes at() throw and one too
    // low leaves bytes that the AtEnd check reports.
    std::vector<DecodedString> All() {
        U32();  // total
        uint32_t unique = U32();
        std::vector<DecodedString> out;
        for (uint32_t i = 0; i < unique; ++i) out.push_back(One());
        EXPECT_TRUE(AtEnd());
        return out;
    }

private:
    bool AtEnd() const { return rec_ + 1 >= bodies_.size() && off_ >= bodies_[rec_].size(); }
    uint8_t Byte() {
        while (off_ >= bodies_.at(rec_).size()) {
            ++rec_;
            off_ = 0;
        }
        return static_cast<uint8_t>(bodies_[rec_][off_++]);
    }
    // The operands of | are evaluated in no fixed order: read in sequence.
    uint32_t U16() {
        uint32_t low = Byte();
        return low | static_cast<uint32_t>(Byte()) << 8;
    }
    uint32_t U32() {
        uint32_t low = U16();
        return low | U16() << 16;
    }

    DecodedString One() {
        DecodedString s;
        uint32_t count = U16();
        uint8_t flags = Byte();
        uint32_t runs = (flags & 8) ? U16() : 0;
        uint32_t ext = (flags & 4) ? U32() : 0;
        bool wide = flags & 1;
        for (uint32_t i = 0; i < count; ++i) {
            // Must be tested before each character: Byte would cross into the CONTINUE on its own
            // and take the width byte for text. The width is replaced here, so a string that
            // begins wide may go on in eight bits.
            if (off_ == bodies_.at(rec_).size()) {
                ++rec_;
                off_ = 0;
                wide = Byte() & 1;
            }
            s.units += static_cast<char16_t>(wide ? U16() : Byte());
        }
        for (uint32_t i = 0; i < runs; ++i) {
            uint16_t at = static_cast<uint16_t>(U16());
            uint16_t font = static_cast<uint16_t>(U16());
            s.runs.push_back({at, font});
        }
        for (uint32_t i = 0; i < ext; ++i) s.phonetic += static_cast<char>(Byte());
        return s;
    }

    std::vector<std::string> bodies_;
    size_t rec_ = 0, off_ = 0;
};

SstString Str(const std::string& text, bool wide, int continueWidth = -1) {
    SstString s;
    s.text = text;
    s.wide = wide;
    s.continueWidth = continueWidth;
    return s;
}

struct SplitCase {
    const char* name;
    std::vector<SstString> strings;
    size_t limit;
    std::string continueStart;  // expected first bytes of the first CONTINUE
};

// Limits count body bytes without the record header. In the first case 8 + 3 + 9 characters fill
// the 20, and the CONTINUE opens with width byte 0 and more of the a's. In the last, 8 + 3 + 8 =
// 19 leaves one byte, too little for the 3-byte header, which moves on whole.
std::vector<SplitCase> SplitCases() {
    SstString runs = Str("abcdef", false);
    // In bytes these pairs of character index and font begin 00 00 01 00 02 00. With the first
    // byte left in the SST, the CONTINUE opens on 00 01 00 02, with no width byte in front.
    runs.runs = {{0, 1}, {2, 2}, {4, 3}};
    SstString phonetic = Str("abc", false);
    phonetic.phonetic = "0123456789";
    // SST body: 8 bytes of counts, then 3 bytes of string header.
    return {
        {"InsideEightBitChars", {Str(std::string(30, 'a'), false)}, 20, std::string("\0aaa", 4)},
        {"InsideWideCharsToEightBit", {Str("\xe2\x82\xac" + std::string(20, 'b'), true, 0)}, 21,
         std::string("\0bbb", 4)},
        {"InsideEightBitCharsToWide", {Str(std::string(9, 'c') + "\xe2\x82\xac", false, 1)}, 20,
         std::string("\x01\xac\x20", 3)},
        // 8 + 5 (header with run count) + 6 chars = 19; runs start at 19, split after 1 byte.
        {"InsideFormattingRuns", {runs}, 20, std::string("\x00\x01\x00\x02", 4)},
        // 8 + 7 (header with ExtRst size) + 3 chars = 18; phonetic split after 2 bytes.
        {"InsidePhoneticData", {phonetic}, 20, "23456789"},
        {"ExactlyAtStringEnd", {Str(std::string(9, 'd'), false), Str("xy", false)}, 20,
         std::string("\x02\x00\x00xy", 5)},
        {"HeaderMovesWhole", {Str(std::string(8, 'e'), false), Str("xy", false)}, 20,
         std::string("\x02\x00\x00xy", 5)},
    };
}

class SstSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SstSplitTest, SplitReassemblesAndLandsWhereIntended) {
    const SplitCase& c = GetParam();
    BiffStream out;
    // The total of 7 differs from the number of strings in each case, so swapped counts would be
    // noticed.
    WriteSstRecords(out, c.strings, c.limit, 7, static_cast<uint32_t>(c.strings.size()));
    std::vector<std::string> bodies;
    for (const ParsedRecord& r : ParseRecords(out.bytes)) {
        EXPECT_EQ(r.id, bodies.empty() ? rec::kSst : rec::kContinue);
        EXPECT_LE(r.body.size(), c.limit);
        bodies.push_back(r.body);
    }
    ASSERT_GE(bodies.size(), 2u);
    EXPECT_EQ(U32(bodies[0], 0), 7u);
    EXPECT_EQ(bodies[1].substr(0, c.continueStart.size()), c.continueStart);

    std::vector<DecodedString> got = SstReader(bodies).All();
    ASSERT_EQ(got.size(), c.strings.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const SstString& want = c.strings[i];
        bool utf8 = want.wide || want.continueWidth == 1;
        EXPECT_EQ(got[i].units, utf8 ? Utf8ToUtf16(want.text)
                                     : std::u16string(want.text.begin(), want.text.end()));
        EXPECT_EQ(got[i].runs, want.runs);
        EXPECT_EQ(got[i].phonetic, want.phonetic);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SstSplitTest, ::testing::ValuesIn(SplitCases()),
                         [](const ::testing::TestParamInfo<SplitCase>& i) { return i.param.name; });

TEST(SstSplit, WorkbookSstUsesTheWriterAndCountsOverride) {
    WorkbookBuilder wb(8);
    // 40 characters at a limit of 24 need three bodies: 8 + 3 + 13 characters, then a width byte
    // with 23, then one with the last 4. The counts no longer match the single string, so
    // SstReader could not read this table.
    wb.Sst({Str(std::string(40, 'q'), false)}, 24).SstCounts(1000, 999);
    std::vector<std::string> bodies;
    for (const ParsedRecord& r : ParseRecords(wb.Stream()))
        if (r.id == rec::kSst || r.id == rec::kContinue) bodies.push_back(r.body);
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(U32(bodies[0], 0), 1000u);
    EXPECT_EQ(U32(bodies[0], 4), 999u);
}

// ---------------------------------------------------------------- RK

TEST(Rk, EncodesEachExactFormAndRefusesTheRest) {
    // The forms have an order of preference. 1 fits both the integer and the plain double form and
    // gets the integer; 0.5 could be 50 divided by 100 but stays a double. 536870911 is 2^29 - 1,
    // the largest signed 30-bit integer, so the next value falls to the double form.
    struct {
        double value;
        bool encodable;
        uint32_t formBits;  // bit 1 integer, bit 0 divided by 100
    } cases[] = {
        {1, true, 2},          {-7, true, 2},    {536870911, true, 2}, {12.34, true, 3},
        {-0.01, true, 3},      {0.5, true, 0},   {-2.75, true, 0},     {536870912, true, 0},
        {1.0 / 3, false, 0},   {1e-300, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        uint32_t rk = 0;
        ASSERT_EQ(EncodeRk(c.value, &rk), c.encodable);
        if (!c.encodable) continue;
        EXPECT_EQ(rk & 3, c.formBits);
        EXPECT_EQ(DecodeRk(rk), c.value);
    }
    EXPECT_EQ(DecodeRk(RkInt(-5, true)), -0.05);
}

// ---------------------------------------------------------------- recording junction

TEST(RecordingJunction, LogsCallsAndFlagsMalformedArguments) {
    RecordingJunction j;
    char* buf = static_cast<char*>(j.TransferBuffer());
    ASSERT_NE(buf, nullptr);
    CellFormatInfo num{8, 1, 1033};
    double v = 3.5;
    std::memcpy(buf, &v, 8);
    EXPECT_EQ(j.PutCellValue(0, 1, buf, cdtNumber, &num), 1);
    std::strcpy(buf, "abc");
    CellFormatInfo text{3, 0, 1033};
    j.PutCellValue(2, 0, buf, cdtText, &text);
    EXPECT_EQ(j.Texts(), (std::vector<std::string>{"Put 0,1 t=1 v=3.5 w=8 d=1 l=1033",
                                                  "Put 2,0 t=2 s=abc w=3 d=0 l=1033"}));
    EXPECT_TRUE(j.Violations().empty());

    CellFormatInfo wrong{4, 0, 1033};
    j.PutCellValue(3, 0, buf, cdtText, &wrong);                  // width is not strlen
    // Fills the whole buffer without a zero byte, so the search for the end of the text must be
    // bounded by TransferBufferSize.
    std::memset(buf, 'x', static_cast<size_t>(j.TransferBufferSize()));
    j.PutCellValue(4, 0, buf, cdtText, &text);                  // no NUL in the buffer
    j.PutCellValue(5, 0, buf, static_cast<CellDataType>(3), &num);  // type never produced
    EXPECT_EQ(j.Violations().size(), 3u);

    // Two accepted and three faulty calls have taken indexes 0 to 4. The stopped call counts as
    // well, which puts the throwing one at 6.
    j.StopAt(5);  // call indexes count from 0
    EXPECT_EQ(j.PutCellValue(6, 0, buf, cdtNumber, &num), 2);
    j.ThrowAt(6);
    EXPECT_THROW(j.PutCellValue(7, 0, buf, cdtNumber, &num), std::runtime_error);

    void* value = nullptr;
    CellDataType type = cdtNone;
    CellFormatInfo info{};
    // The buffer holds x's by now, so abc can only come from a copy kept under 2,0.
    ASSERT_EQ(j.GetCellValue(2, 0, &value, &type, &info), 1);
    EXPECT_EQ(type, cdtText);
    EXPECT_STREQ(static_cast<const char*>(value), "abc");
    EXPECT_EQ(j.GetCellValue(9, 9, &value, &type, &info), 0);
}

}  // namespace
}  // namespace tqtest
