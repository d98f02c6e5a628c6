// The shared string table: strings split across CONTINUE records at every
// kind of boundary, counts that lie, a table that stops early, long strings.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/cell_import_fixture.h"

namespace tqtest {
namespace {

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::vector<std::string> LoadStrings(WorkbookBuilder& wb) {
    wb.AddSheet("S");
    CellProbe probe;
    EXPECT_EQ(probe.ReadGlobals(wb.Stream(), true), 1);
    return probe.Strings();
}

TEST(SharedStrings, BothCharacterWidthsBecomeUtf8) {
    WorkbookBuilder wb(8);
    wb.Sst({SstStr("abc"), SstStr("\xC3\xA9\xE2\x82\xAC", true), SstStr("caf\xE9")});
    EXPECT_EQ(LoadStrings(wb), (std::vector<std::string>{"abc", "\xC3\xA9\xE2\x82\xAC", "caf\xC3\xA9"}));
}

// Every record size from the smallest the writer allows upwards puts the
// record ends somewhere else: inside characters (option byte, also with a
// change of width), inside formatting runs or phonetic data (no option
// byte), exactly after a string, exactly after a string's characters.
TEST(SharedStrings, SplitsAtEveryRecordSizeReassemble) {
    std::vector<SstString> strings;
    strings.push_back(SstStr("abc"));
    strings.push_back(SstStr("\xE2\x82\xAC uro \xC3\xA9t\xC3\xA9", true));
    strings.push_back(SstStr("formatted runs here", false, {{0, 1}, {4, 2}, {9, 3}}));
    strings.push_back(SstStr("phonetic", false, {}, std::string(10, '\x07')));
    strings.push_back(SstStr("runs and phonetic", true, {{1, 5}}, std::string(13, '\x01')));
    strings.push_back(SstStr("grows wider \xC3\xA9 here", false, {}, "", 1));
    strings.push_back(SstStr("turns narrow \xC3\xA9 here", true, {}, "", 0));
    strings.push_back(SstStr(""));
    strings.push_back(SstStr(Repeat("0123456789", 9)));
    const std::vector<std::string> expected = {
        "abc", "\xE2\x82\xAC uro \xC3\xA9t\xC3\xA9", "formatted runs here", "phonetic", "runs and phonetic",
        "grows wider \xC3\xA9 here", "turns narrow \xC3\xA9 here", "", Repeat("0123456789", 9)};
    for (size_t limit = 16; limit <= 120; ++limit) {
        WorkbookBuilder wb(8);
        wb.Sst(strings, limit);
        EXPECT_EQ(LoadStrings(wb), expected) << "record size " << limit;
    }
}

std::string Latin1AsUtf8(const std::string& latin1) {
    std::string out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Characters go over in blocks with a masked tail; every length around a
// block, a character that needs two or three bytes, and a NUL (where the
// text ends) in a block, in a tail or past a record end, at every record
// size, so that some strings end exactly where a record does.
TEST(SharedStrings, EveryLengthConvertsAndTheTextEndsAtItsFirstNul) {
    std::vector<SstString> strings;
    std::vector<std::string> expected;
    const auto add = [&](const std::string& text, bool wide) {
        strings.push_back(SstStr(text, wide));
        const std::string utf8 = wide ? text : Latin1AsUtf8(text);
        expected.push_back(utf8.substr(0, utf8.find('\0')));
    };
    const std::string letters = "abcdefghijklmnopqrstu";
    for (size_t n = 1; n <= 20; ++n) {
        add(letters.substr(0, n), false);
        add(letters.substr(0, n), true);
    }
    for (const std::string& text : {std::string("caf\xE9"), std::string("abcdefghij\xE9k"),
                                     std::string("\xE9" "bcdefghijk")}) {
        add(text, false);
    }
    for (const std::string& text : {std::string("caf\xC3\xA9"), std::string("abcd\xE2\x82\xAC" "efghij"),
                                     std::string("\xF0\x9F\x98\x80" "ab")}) {
        add(text, true);
    }
    for (const std::string& text : {std::string("\0abc", 4), std::string("ab\0cd", 5), std::string("abcdefgh\0ij", 11),
                                     std::string("abcdefghijklmno\0", 16), std::string("\xC3\xA9\0\xC3\xA9", 5)}) {
        add(text, false);
        add(text, true);
    }
    for (size_t limit = 16; limit <= 48; ++limit) {
        WorkbookBuilder wb(8);
        wb.Sst(strings, limit);
        EXPECT_EQ(LoadStrings(wb), expected) << "record size " << limit;
    }
}

TEST(SharedStrings, ExplicitBoundaries) {
    const struct {
        const char* name;
        std::string sst;
        std::vector<std::string> continues;
        std::vector<std::string> expected;
    } cases[] = {
        {"string ends exactly at the record end",
         Body().u32(2).u32(2).u16(3).u8(0).bytes("abc"), {Body().u16(2).u8(0).bytes("de")}, {"abc", "de"}},
        {"characters cut, 8-bit then 16-bit",
         Body().u32(1).u32(1).u16(4).u8(0).bytes("ab"), {Body().u8(1).chars("\xC3\xA9\xE2\x82\xAC", true)},
         {"ab\xC3\xA9\xE2\x82\xAC"}},
        {"runs cut: the rest follows without option byte",
         Body().u32(2).u32(2).u16(2).u8(8).u16(2).bytes("ab").u16(0).u16(1),
         {Body().u16(1).u16(2).u16(1).u8(0).bytes("c")}, {"ab", "c"}},
        {"phonetic data inside the record",
         Body().u32(2).u32(2).u16(1).u8(4).u32(10).bytes("x").zeros(10).u16(1).u8(0).bytes("y"), {}, {"x", "y"}},
        {"surrogate pair split across records",
         Body().u32(1).u32(1).u16(2).u8(1).u16(0xD83D), {Body().u8(1).u16(0xDE00)}, {"\xF0\x9F\x98\x80"}},
        {"high surrogate at a record end, no low one after it",
         Body().u32(1).u32(1).u16(2).u8(1).u16(0xD83D), {Body().u8(1).u16('A')}, {"\xEF\xBF\xBD" "A"}},
        {"NUL right after a high surrogate cut by the record end",
         Body().u32(1).u32(1).u16(3).u8(1).u16('a').u16(0xD83D), {Body().u8(1).u16(0)}, {"a\xEF\xBF\xBD"}},
        {"NUL before the record end, characters after it in the next",
         Body().u32(2).u32(2).u16(4).u8(0).bytes(std::string("a\0", 2)),
         {Body().u8(1).u16('b').u16('c').u16(1).u8(0).bytes("d")}, {"a", "d"}},
        {"high surrogate ends the string",
         Body().u32(2).u32(2).u16(2).u8(1).u16('x').u16(0xD83D).u16(1).u8(0).bytes("y"), {}, {"x\xEF\xBF\xBD", "y"}},
    };
    for (const auto& c : cases) {
        WorkbookBuilder wb(8);
        wb.SstRaw(c.sst, c.continues);
        EXPECT_EQ(LoadStrings(wb), c.expected) << c.name;
    }
}

// The SST claims more strings than it holds: the load stops at the record
// after it, which the walk then reads itself (here a FORMAT record).
TEST(SharedStrings, LyingCountStopsAtTheNextRecordWhichIsNotLost) {
    for (uint32_t claimed : {10u, 0x7FFFFFFFu}) {
        WorkbookBuilder wb(8);
        wb.SstText({"s0", "s1", "s2", "s3", "s4"}).SstCounts(claimed, claimed);
        wb.GlobalTail(0x041E, Body().u16(164).str16("mm/dd/yy", false));
        const uint16_t dateXf = wb.AddXF(164);
        wb.AddSheet("S").LabelSst(0, 0, 4).Number(0, 1, 61.0, dateXf).LabelSst(1, 0, 7);
        CellProbe probe;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(probe.ReadGlobals(wb.Stream(), true), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(probe.Strings(), (std::vector<std::string>{"s0", "s1", "s2", "s3", "s4"}));
        EXPECT_EQ(probe.m_aXLFormats.GetSize(), 1);

        // The one-pass import: the FORMAT after the SST types the date, and
        // index 7 lies beyond the five strings read.
        TQ_ExcelFilter filter;
        RecordingJunction junction;
        junction.SetFirstRowNames(0);
        EXPECT_EQ(Import(filter, junction, wb), -19);
        const std::vector<std::string> puts = junction.Texts(JunctionEvent::kPut);
        ASSERT_EQ(puts.size(), 2u);
        EXPECT_NE(puts[0].find("s=s4"), std::string::npos);
        EXPECT_NE(puts[1].find("t=6 v=60"), std::string::npos) << puts[1];
    }
}

TEST(SharedStrings, LongStringsAreKeptWhole) {
    const std::string units3000 = Repeat("\xC3\xA9", 3000);          // 3000 UTF-16 units
    const std::string euro1400 = Repeat("\xE2\x82\xAC", 1400);       // 4200 bytes of UTF-8
    WorkbookBuilder wb(8);
    wb.Sst({SstStr(units3000, true), SstStr(euro1400, true)});
    EXPECT_EQ(LoadStrings(wb), (std::vector<std::string>{units3000, euro1400}));
}

TEST(SharedStrings, EmptyOrNegativeCountLoadsNothing) {
    for (uint32_t count : {0u, 0x80000000u}) {
        WorkbookBuilder wb(8);
        wb.SstRaw(Body().u32(count).u32(count));
        wb.AddSheet("S").LabelSst(0, 0, 0);
        CellProbe probe;
        EXPECT_EQ(probe.ReadGlobals(wb.Stream(), true), 1);
        EXPECT_TRUE(probe.Strings().empty());
        TQ_ExcelFilter filter;
        RecordingJunction junction;
        EXPECT_EQ(Import(filter, junction, wb), -19);
    }
}

TEST(SharedStrings, ConvertStringToMultibyte) {
    CellProbe probe;
    const std::string utf16 = Body().u16(0x41).u16(0xE9).u16(0xD800).u16(0x42);
    const TQ_CString wide(utf16.data(), static_cast<int>(utf16.size()));
    const TQ_CString converted = probe.ConvertStringToMultibyte(wide, 2);
    EXPECT_EQ(std::string(converted, converted.GetLength()), "A\xC3\xA9\xEF\xBF\xBD" "B");
    const TQ_CString copied = probe.ConvertStringToMultibyte(TQ_CString("caf\xE9"), 1);
    EXPECT_STREQ(copied, "caf\xE9");
}

}  // namespace
}  // namespace tqtest
