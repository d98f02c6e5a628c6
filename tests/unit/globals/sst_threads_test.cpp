// The shared-string table loaded on threads gives the table of the one-
// thread load, whatever the batches: the same strings, the same size, and
// the records after the table read as before. A table the records do not
// hold goes the one-thread way, with its result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cell_import_fixture.h"
#include "excel/globals/sst_threads.h"

namespace tqtest {
namespace {

struct Loaded {
    int result = 0;
    std::vector<std::string> strings;
    int size = 0;
    int formats = 0;  // FORMAT records after the table, which must not be lost
    bool operator==(const Loaded& o) const {
        return result == o.result && strings == o.strings && size == o.size && formats == o.formats;
    }
};

void PrintTo(const Loaded& l, std::ostream* os) {
    *os << "result " << l.result << ", size " << l.size << ", formats " << l.formats << ", " << l.strings.size()
        << " strings";
}

// Threads 1: the one-thread load. Otherwise every table goes to threads,
// in batches of `batchBytes` of records.
Loaded Load(const std::string& stream, int threads, size_t batchBytes = 0) {
    TQ_ExcelFilter::SetImportThreads(threads);
    tq::sst::SetThreadedTuning(1, batchBytes);
    CellProbe probe;
    Loaded out;
    out.result = probe.ReadGlobals(stream, true);
    out.strings = probe.Strings();
    out.size = probe.m_saSharedStrings.GetSize();
    out.formats = probe.m_aXLFormats.GetSize();
    TQ_ExcelFilter::SetImportThreads(0);
    tq::sst::SetThreadedTuning(0, 0);
    return out;
}

// Every kind of string, many times over, with a FORMAT record after the table.
std::string Mixed(size_t recordBody, int copies) {
    const std::vector<SstString> kinds = {
        SstStr("abc"),
        SstStr("\xE2\x82\xAC uro \xC3\xA9t\xC3\xA9", true),
        SstStr("formatted runs here", false, {{0, 1}, {4, 2}, {9, 3}}),
        SstStr("phonetic", false, {}, std::string(10, '\x07')),
        SstStr("runs and phonetic", true, {{1, 5}}, std::string(13, '\x01')),
        SstStr("grows wider \xC3\xA9 here", false, {}, "", 1),
        SstStr("turns narrow \xC3\xA9 here", true, {}, "", 0),
        SstStr(""),
        SstStr(std::string("ab\0cd", 5)),
        SstStr("caf\xE9 \xF0\x9F\x98\x80", true),
        SstStr(std::string(300, 'x') + "\xE9"),
    };
    std::vector<SstString> strings;
    for (int c = 0; c < copies; ++c) {
        for (const SstString& k : kinds) {
            strings.push_back(k);
            if (!k.wide && k.continueWidth < 0) strings.back().text += std::to_string(c);
        }
    }
    WorkbookBuilder wb(8);
    wb.Sst(strings, recordBody);
    wb.GlobalTail(0x041E, Body().u16(164).str16("mm/dd/yy", false));
    wb.AddSheet("S");
    return wb.Stream();
}

TEST(SharedStringsOnThreads, EveryBatchCutGivesTheOneThreadTable) {
    for (size_t recordBody : {16u, 23u, 97u, 8224u}) {
        const std::string stream = Mixed(recordBody, 40);
        const Loaded expected = Load(stream, 1);
        ASSERT_EQ(expected.result, 1);
        ASSERT_EQ(expected.size, 440);
        ASSERT_EQ(expected.formats, 1);
        for (size_t batch : {1u, 50u, 333u, 4096u, 1u << 17}) {
            const uint64_t before = tq::sst::ThreadedLoadsSoFar();
            EXPECT_EQ(Load(stream, 4, batch), expected) << "records of " << recordBody << ", batches of " << batch;
            EXPECT_EQ(tq::sst::ThreadedLoadsSoFar(), before + 1) << "records of " << recordBody;
        }
        // Threads that are asked for but not started leave the batches to the calling thread.
        EXPECT_EQ(Load(stream, 2, 1), expected);
    }
}

TEST(SharedStringsOnThreads, BoundaryCasesGiveTheOneThreadTable) {
    const struct {
        const char* name;
        std::string sst;
        std::vector<std::string> continues;
    } cases[] = {
        {"string ends exactly at the record end", Body().u32(2).u32(2).u16(3).u8(0).bytes("abc"),
         {Body().u16(2).u8(0).bytes("de")}},
        {"runs cut", Body().u32(2).u32(2).u16(2).u8(8).u16(2).bytes("ab").u16(0).u16(1),
         {Body().u16(1).u16(2).u16(1).u8(0).bytes("c")}},
        {"surrogate pair split", Body().u32(1).u32(1).u16(2).u8(1).u16(0xD83D), {Body().u8(1).u16(0xDE00)}},
        {"NUL after a cut high surrogate", Body().u32(1).u32(1).u16(3).u8(1).u16('a').u16(0xD83D),
         {Body().u8(1).u16(0)}},
        // What the records do not hold: the one-thread load's partial table.
        {"count larger than the strings", Body().u32(9).u32(9).u16(1).u8(0).bytes("a").u16(1).u8(0).bytes("b"), {}},
        {"header cut by the record end", Body().u32(2).u32(2).u16(1).u8(0).bytes("a").u16(1), {Body().u8(0)}},
        {"characters cut, no CONTINUE after", Body().u32(2).u32(2).u16(1).u8(0).bytes("a").u16(5).u8(0).bytes("bc"),
         {}},
        {"runs cut, no CONTINUE after", Body().u32(2).u32(2).u16(1).u8(0).bytes("a").u16(1).u8(8).u16(3).bytes("b"),
         {}},
        {"empty CONTINUE inside characters", Body().u32(1).u32(1).u16(4).u8(0).bytes("ab"), {std::string()}},
        {"count beyond what the stream could hold", Body().u32(0x7FFFFFFF).u32(1).u16(1).u8(0).bytes("a"), {}},
    };
    for (const auto& c : cases) {
        WorkbookBuilder wb(8);
        wb.SstRaw(c.sst, c.continues);
        wb.GlobalTail(0x041E, Body().u16(164).str16("mm/dd/yy", false));
        wb.AddSheet("S");
        const std::string stream = wb.Stream();
        const Loaded expected = Load(stream, 1);
        for (size_t batch : {1u, 4096u}) EXPECT_EQ(Load(stream, 3, batch), expected) << c.name;
    }
}

// The whole import, globals and cells, through the filter.
TEST(SharedStringsOnThreads, ImportDeliversTheOneThreadCells) {
    WorkbookBuilder wb(8);
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) texts.push_back(i % 7 == 0 ? "w\xC3\xA9" + std::to_string(i) : "s" + std::to_string(i));
    wb.SstText(texts);
    SheetBuilder& sheet = wb.AddSheet("S");
    for (uint16_t r = 0; r < 1000; ++r) sheet.LabelSst(r, 0, r * 3u).LabelSst(r, 1, 2999u - r);
    const auto delivered = [&](int threads) {
        TQ_ExcelFilter::SetImportThreads(threads);
        tq::sst::SetThreadedTuning(1, 512);
        TQ_ExcelFilter filter;
        RecordingJunction junction;
        junction.SetFirstRowNames(0);
        const int32_t result = Import(filter, junction, wb);
        TQ_ExcelFilter::SetImportThreads(0);
        tq::sst::SetThreadedTuning(0, 0);
        std::vector<std::string> out = Delivered(junction);
        out.push_back("result " + std::to_string(result));
        return out;
    };
    const std::vector<std::string> expected = delivered(1);
    ASSERT_EQ(expected.size(), 2001u);
    const uint64_t before = tq::sst::ThreadedLoadsSoFar();
    EXPECT_EQ(delivered(4), expected);
    EXPECT_GT(tq::sst::ThreadedLoadsSoFar(), before);
}

}  // namespace
}  // namespace tqtest
