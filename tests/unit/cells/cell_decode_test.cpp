// Cell decoding and the cell import loop, end to end through DoImport and a
// recording junction: every record kind, RK forms, the 1900 date system's
// day 60, first-row labels, host answers, the cell total, formula text
// results, embedded substreams, and one filter importing two workbooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/cell_import_fixture.h"
#include "compat/win_services.h"
#include "excel/threads/sheet_pipeline.h"

namespace tqtest {
namespace {

// Tail of every expected Put line: the locale is the machine's own default, read at run time, so
// the expectations hold on a machine of another region. The static is built on the first call and
// then shared by Num and Txt.
const std::string& L() {
    static const std::string text = " l=" + std::to_string(GetUserDefaultLCID());
    return text;
}

// Expected text of a cell delivered as a value. The width is fixed at 8, the value is given as
// printed text, and type 0 with value "0" stands for a cell that arrives without a value.
std::string Num(int row, int col, int type, const std::string& value, int decimals) {
    return "Put " + std::to_string(row) + "," + std::to_string(col) + " t=" + std::to_string(type) + " v=" + value +
           " w=8 d=" + std::to_string(decimals) + L();
}

// Expected text of a cell delivered as a string, type 2 with no decimals. The width counts bytes,
// not characters: "caf\xC3\xA9" has four characters and a width of 5.
std::string Txt(int row, int col, const std::string& text, int width) {
    return "Put " + std::to_string(row) + "," + std::to_string(col) + " t=2 s=" + text +
           " w=" + std::to_string(width) + " d=0" + L();
}

using SheetFill = std::function<void(WorkbookBuilder&, SheetBuilder&)>;

// One sheet filled by `fill`, imported whole without first-row names.
std::vector<std::string> ImportOne(int biff, const SheetFill& fill, int32_t* result = nullptr) {
    // Filter, junction and workbook are new on each call, so no formats, strings or events carry
    // over from one case to the next.
    WorkbookBuilder wb(biff);
    SheetBuilder& sheet = wb.AddSheet("S");
    fill(wb, sheet);
    TQ_ExcelFilter filter;
    RecordingJunction junction;
    // Without this, row 0 would arrive as Label events instead of Put events, and the expected
    // lists that begin at row 0 would not match.
    junction.SetFirstRowNames(0);
    const int32_t rc = Import(filter, junction, wb);
    if (result) *result = rc;
    // The message calls front() on a list that is empty when the check holds. That works because
    // the streamed part of a gtest check is evaluated only on failure.
    EXPECT_TRUE(junction.Violations().empty()) << junction.Violations().front();
    return Delivered(junction);
}

// Each case compares the whole delivery, in order. A record that must deliver nothing is therefore
// tested by its absence from the expected list, next to a plain cell that shows the import did
// run.
TEST(CellRecords, EveryKindDecodes) {
    const std::string rich = "rich";
    const struct {
        const char* name;
        int biff;
        SheetFill fill;
        std::vector<std::string> expected;
    } cases[] = {
        {"NUMBER", 8, [](WorkbookBuilder&, SheetBuilder& s) { s.Number(0, 0, 3.5); }, {Num(0, 0, 1, "3.5", 1)}},
        {"RK integer", 8, [](WorkbookBuilder&, SheetBuilder& s) { s.Rk(0, 0, RkInt(123)); }, {Num(0, 0, 1, "123", 0)}},
        {"RK old id, /100", 8, [](WorkbookBuilder&, SheetBuilder& s) { s.Rk(0, 0, RkInt(123, true), 15, true); },
         {Num(0, 0, 1, "1.23", 2)}},
        {"LABEL BIFF8 8-bit", 8, [](WorkbookBuilder&, SheetBuilder& s) { s.Label(0, 0, "caf\xE9"); },
         {Txt(0, 0, "caf\xC3\xA9", 5)}},
        {"LABEL BIFF8 16-bit", 8,
         [](WorkbookBuilder&, SheetBuilder& s) { s.Label(0, 0, "\xE2\x82\xAC" "5", 15, true); },
         {Txt(0, 0, "\xE2\x82\xAC" "5", 4)}},
        {"LABEL BIFF5 bytes as they stand", 5, [](WorkbookBuilder&, SheetBuilder& s) { s.Label(0, 0, "caf\xE9"); },
         {Txt(0, 0, "caf\xE9", 4)}},
        {"RSTRING BIFF8", 8, [&](WorkbookBuilder&, SheetBuilder& s) { s.RString(0, 0, rich, {{0, 1}}); },
         {Txt(0, 0, "rich", 4)}},
        {"RSTRING BIFF5", 5, [&](WorkbookBuilder&, SheetBuilder& s) { s.RString(0, 0, rich, {{0, 1}}); },
         {Txt(0, 0, "rich", 4)}},
        {"LABELSST", 8,
         [](WorkbookBuilder& w, SheetBuilder& s) {
             // The cells use the strings in reverse order, index 1 first, so a reader that handed
             // out strings in table order instead of by index would give "abc" before "d".
             w.SstText({"abc", "d"});
             s.LabelSst(0, 0, 1).LabelSst(0, 1, 0);
         },
         {Txt(0, 0, "d", 1), Txt(0, 1, "abc", 3)}},
        {"BOOLERR", 8, [](WorkbookBuilder&, SheetBuilder& s) { s.Bool(0, 0, true).Error(0, 1, err::kDiv0); },
         {Num(0, 0, 5, "1", 0), Num(0, 1, 0, "0", 0)}},
        {"FORMULA results", 8,
         [](WorkbookBuilder&, SheetBuilder& s) {
             // A formula's boolean arrives as type 1, unlike a BOOLERR boolean, which arrives as
             // type 5. Errors arrive as type 0 from both kinds of record.
             s.FormulaNumber(0, 0, 2.5).FormulaBool(0, 1, true).FormulaError(0, 2, err::kNa);
         },
         {Num(0, 0, 1, "2.5", 1), Num(0, 1, 1, "1", 0), Num(0, 2, 0, "0", 0)}},
        {"FORMULA text results, once, at the formula's cell", 8,
         [](WorkbookBuilder&, SheetBuilder& s) {
             // The three results go through different paths: a 16-bit STRING, an empty text that
             // needs no STRING record, and an 8-bit STRING. The empty one still gives a Put of
             // width 0 and must not take the text of the formula after it.
             s.FormulaString(0, 0, "t\xC3\xA9xt", 15, true).FormulaEmpty(0, 1).FormulaString(0, 2, "x");
         },
         {Txt(0, 0, "t\xC3\xA9xt", 5), Txt(0, 1, "", 0), Txt(0, 2, "x", 1)}},
        {"FORMULA text result BIFF5", 5, [](WorkbookBuilder&, SheetBuilder& s) { s.FormulaString(1, 1, "five"); },
         {Txt(1, 1, "five", 4)}},
        {"no value: BLANK, MULBLANK, SHRFMLA, a lone STRING", 8,
         [](WorkbookBuilder&, SheetBuilder& s) {
             s.Number(0, 0, 1).Blank(0, 1).MulBlank(1, 0, 2);
             // SHRFMLA and STRING are written as raw records. The STRING follows no formula that
             // waits for text, so it has no cell to belong to and nothing is delivered for it.
             s.CellRecord(0, 0x00BC, Body().u16(0).u16(0).u8(0).u8(1).u16(0).u16(0));
             s.CellRecord(0, 0x0207, Body().str16("stray", false));
         },
         {Num(0, 0, 1, "1", 0)}},
        {"the no-value marker is never a value", 8, [](WorkbookBuilder&, SheetBuilder& s) { s.Number(0, 0, 1e300); },
         {Num(0, 0, 0, "0", 0)}},
        {"NaN and infinities are no value either", 8,
         [](WorkbookBuilder&, SheetBuilder& s) {
             // The low two bits of an RK tell integer from double and whether to divide by 100. In
             // 0x7FF00000 both are clear, so the rest is the top of a double with all exponent
             // bits set: infinity. 0x7FF80000 in the MULRK below is a NaN by the same reading, and
             // the entry after it must still arrive as 3.
             s.Number(0, 0, std::nan("")).Number(0, 1, -HUGE_VAL).Rk(0, 2, 0x7FF00000u);
             s.MulRk(1, 0, {{15, 0x7FF80000u}, {15, RkInt(3)}});
         },
         {Num(0, 0, 0, "0", 0), Num(0, 1, 0, "0", 0), Num(0, 2, 0, "0", 0), Num(1, 0, 0, "0", 0),
          Num(1, 1, 1, "3", 0)}},
        {"bodies too short for their fields", 8,
         [](WorkbookBuilder&, SheetBuilder& s) {
             s.Dimensions(0, 1, 0, 3).Number(0, 0, 4);
             // This NUMBER has 10 bytes where its fields need 14, so the value is cut in half and
             // no cell is delivered at column 1.
             s.CellRecord(0, 0x0203, Body().u16(0).u16(1).u16(15).u32(0));
             // This LABEL claims 9 characters but holds 2. Unlike the short NUMBER it is
             // delivered, with the text cut to the bytes that are there.
             s.CellRecord(0, 0x0204, Body().u16(0).u16(2).u16(15).u16(9).u8(0).bytes("ab"));
         },
         {Num(0, 0, 1, "4", 0), Txt(0, 2, "ab", 2)}},
    };
    for (const auto& c : cases) {
        // Starts at -1 so that a result never written by the import cannot pass for success in the
        // check below.
        int32_t rc = -1;
        EXPECT_EQ(ImportOne(c.biff, c.fill, &rc), c.expected) << c.name;
        EXPECT_EQ(rc, 0) << c.name;
    }
}

// A FORMULA whose text result no STRING record follows: whatever ends the
// wait (another cell record, the sheet's EOF, the end of the stream), the
// formula's cell arrives without a value at its place, before anything else.
TEST(FormulaText, WithoutItsStringTheCellArrivesWithoutAValue) {
    const std::string none = "0";
    const struct {
        const char* name;
        SheetFill fill;
        std::vector<std::string> expected;
    } cases[] = {
        {"NUMBER next", [](WorkbookBuilder&, SheetBuilder& s) { s.FormulaTextWithoutString(0, 0).Number(0, 1, 2); },
         {Num(0, 0, 0, none, 0), Num(0, 1, 1, "2", 0)}},
        {"a text formula with its STRING next",
         [](WorkbookBuilder&, SheetBuilder& s) { s.FormulaTextWithoutString(0, 0).FormulaString(0, 1, "x"); },
         {Num(0, 0, 0, none, 0), Txt(0, 1, "x", 1)}},
        {"MULRK next",
         [](WorkbookBuilder&, SheetBuilder& s) { s.FormulaTextWithoutString(0, 0).MulRkValues(0, 1, {1, 2}); },
         {Num(0, 0, 0, none, 0), Num(0, 1, 1, "1", 0), Num(0, 2, 1, "2", 0)}},
        {"BLANK, then LABELSST",
         [](WorkbookBuilder& w, SheetBuilder& s) {
             // BLANK delivers nothing itself but still ends the wait for the STRING. The formula's
             // empty cell thus comes before the LABELSST text, and that text does not land in the
             // formula's cell.
             w.SstText({"s"});
             s.FormulaTextWithoutString(0, 0).Blank(0, 1).LabelSst(0, 2, 0);
         },
         {Num(0, 0, 0, none, 0), Txt(0, 2, "s", 1)}},
        {"BOOLERR next", [](WorkbookBuilder&, SheetBuilder& s) { s.FormulaTextWithoutString(1, 1).Bool(1, 2, true); },
         {Num(1, 1, 0, none, 0), Num(1, 2, 5, "1", 0)}},
        {"the sheet's EOF next",
         [](WorkbookBuilder&, SheetBuilder& s) { s.Number(0, 0, 1).FormulaTextWithoutString(0, 1); },
         {Num(0, 0, 1, "1", 0), Num(0, 1, 0, none, 0)}},
        {"the end of the stream next",
         [](WorkbookBuilder&, SheetBuilder& s) { s.FormulaTextWithoutString(0, 0).OmitEof(); },
         {Num(0, 0, 0, none, 0)}},
    };
    for (const auto& c : cases) {
        int32_t rc = -1;
        EXPECT_EQ(ImportOne(8, c.fill, &rc), c.expected) << c.name;
        EXPECT_EQ(rc, 0) << c.name;
    }
}

// Covers the four forms, integer or double, each with and without the division by 100. The
// smallest integer is -536870912, which is -2^29, since the two flag bits leave 30 bits for a
// signed value.
TEST(CellValues, RkForms) {
    CellProbe probe;
    const struct {
        uint32_t rk;
        double value;
    } cases[] = {{RkInt(123), 123.0},       {RkInt(123, true), 1.23},     {RkInt(-5), -5.0},
                 {RkDouble(1.0), 1.0},      {RkDouble(1.0, true), 0.01},  {0, 0.0},
                 {RkDouble(-2.5), -2.5},    {RkInt(-536870912), -536870912.0}};
    // The comparison is exact on purpose. 123 and 100 are exact doubles and the division rounds to
    // the nearest one, which is also what the literal 1.23 gives.
    for (const auto& c : cases) EXPECT_EQ(probe.xlsrk(static_cast<int32_t>(c.rk)), c.value) << c.rk;
}

// Under a date format in the 1900 system, 61 arrives as 60 while 60 and 59 stay, so days 60 and 61
// give the same value. A date with a time shifts too, 61.5 to 60.5. The 1904 system (date mode 1),
// the time format 18 and the percent format 9 leave the value alone.
TEST(CellValues, DaySixtyRuleAppliesTo1900DatesOnly) {
    const struct {
        uint16_t dateMode, format;
        double value;
        std::string expected;
    } cases[] = {
        {0, 14, 61.0, Num(0, 0, 6, "60", 0)},    {0, 14, 60.0, Num(0, 0, 6, "60", 0)},
        {0, 14, 59.0, Num(0, 0, 6, "59", 0)},    {0, 22, 61.5, Num(0, 0, 11, "60.5", 1)},
        {1, 14, 61.0, Num(0, 0, 12, "61", 0)},   {0, 18, 61.5, Num(0, 0, 10, "61.5", 1)},
        {0, 9, 61.0, Num(0, 0, 19, "61", 0)},
    };
    for (const auto& c : cases) {
        // The lambda holds the case by reference. That is enough because ImportOne runs it before
        // returning, within the same turn of the loop.
        const auto fill = [&](WorkbookBuilder& w, SheetBuilder& s) {
            w.DateMode(c.dateMode);
            s.Number(0, 0, c.value, w.AddXF(c.format));
        };
        EXPECT_EQ(ImportOne(8, fill), std::vector<std::string>{c.expected}) << c.format << " " << c.value;
    }
    // MULRK entries follow the same rule.
    const auto mulrk = [](WorkbookBuilder& w, SheetBuilder& s) {
        // Both entries hold 61 but only the first has the date format. The expected 60 and 61 show
        // that the rule is applied per entry, not once for the whole record.
        const uint16_t date = w.AddXF(14);
        s.MulRk(0, 0, {{date, RkInt(61)}, {15, RkInt(61)}});
    };
    EXPECT_EQ(ImportOne(8, mulrk), (std::vector<std::string>{Num(0, 0, 6, "60", 0), Num(0, 1, 1, "61", 0)}));
}

TEST(Placement, FirstRowGivesLabels) {
    WorkbookBuilder wb(8);
    wb.SstText({"name"});
    wb.AddSheet("S")
        .Number(4, 2, 1.0)
        .Number(4, 3, 12.5)
        .LabelSst(4, 4, 0)
        .MulRk(4, 5, {{15, RkInt(7)}})
        .Number(5, 2, 7.0)
        .Label(5, 3, "x")
        .Number(9, 9, 1.0);  // outside the rectangle
    // The rectangle covers columns 2 to 5 and rows 4 to 5, and the target starts at row 10, column
    // 20. With names, sheet row 4 turns into labels and row 5 lands on target row 10. Without them
    // row 4 takes target row 10 and row 5 moves to 11.
    for (int names : {1, 0}) {
        TQ_ExcelFilter filter;
        RecordingJunction junction;
        junction.SetSelection(RECT{2, 4, 5, 5});
        junction.SetFirstRowNames(names);
        ASSERT_EQ(Import(filter, junction, wb, 10, 20), 0);
        const std::vector<std::string> expected =
            names ? std::vector<std::string>{"Label 20 s=1.000000 f=1", "Label 21 s=12.500000 f=1",
                                             "Label 22 s=name f=1", "Label 23 s=7.000000 f=1",
                                             Num(10, 20, 1, "7", 0), Txt(10, 21, "x", 1)}
                  : std::vector<std::string>{Num(10, 20, 1, "1", 0),    Num(10, 21, 1, "12.5", 1),
                                             Txt(10, 22, "name", 4),    Num(10, 23, 1, "7", 0),
                                             Num(11, 20, 1, "7", 0),    Txt(11, 21, "x", 1)};
        EXPECT_EQ(Delivered(junction), expected) << "names " << names;
    }
}

// The record spans columns 0 to 4 and the rectangle only columns 2 and 3. Entries on both sides
// are dropped, and the values 2 and 3 arrive at target columns 0 and 1, counted from the
// rectangle's left edge.
TEST(Placement, MulRkIsClippedToTheRectangle) {
    WorkbookBuilder wb(8);
    wb.AddSheet("S").MulRk(0, 0, {{15, RkInt(0)}, {15, RkInt(1)}, {15, RkInt(2)}, {15, RkInt(3)}, {15, RkInt(4)}});
    TQ_ExcelFilter filter;
    RecordingJunction junction;
    junction.SetFirstRowNames(0);
    junction.SetSelection(RECT{2, 0, 3, 0});
    ASSERT_EQ(Import(filter, junction, wb), 0);
    EXPECT_EQ(Delivered(junction), (std::vector<std::string>{Num(0, 0, 1, "2", 0), Num(0, 1, 1, "3", 0)}));
}

// More currency locales than a decoded cell names in its few bytes, and a
// format of more decimals than they hold: every number keeps its own, on one
// thread and on the decoding threads (stretches of 64 bytes), and a MULRK
// entry without a locale of its own keeps the one before it.
TEST(Placement, ManyLocalesAndLongDecimalsArriveWhole) {
    constexpr int kLocales = 300;
    WorkbookBuilder wb(8);
    std::vector<uint16_t> xfs;
    for (int i = 0; i < kLocales; ++i) {
        char code[40];
        // Each format carries its own locale in hexadecimal: entry 290 becomes "[$X-1122] 0.00",
        // because 0x1000 + 290 is 0x1122.
        std::snprintf(code, sizeof code, "[$X-%X] 0.00", 0x1000 + i);
        wb.Format(static_cast<uint16_t>(164 + i), code);
        xfs.push_back(wb.AddXF(static_cast<uint16_t>(164 + i)));
    }
    wb.Format(164 + kLocales, "0." + std::string(130, '0'));
    const uint16_t longXf = wb.AddXF(164 + kLocales);
    SheetBuilder& sheet = wb.AddSheet("S");
    // Ten cells to a row, so the 300 numbers fill rows 0 to 29 and the two special rows below
    // start at 30.
    for (int i = 0; i < kLocales; ++i) sheet.Number(static_cast<uint16_t>(i / 10), static_cast<uint16_t>(i % 10), i + 0.5, xfs[i]);
    sheet.Number(30, 0, 1.25, longXf);
    // The middle entry's format names no locale and stands between two that do. It must keep the
    // one of entry 290 and take neither the default nor the later one of entry 7.
    sheet.MulRk(31, 0, {{xfs[290], RkInt(1)}, {longXf, RkInt(2)}, {xfs[7], RkInt(3)}});
    struct Want {
        int32_t row, col;
        int16_t decimals;
        uint32_t locale;
    };
    std::vector<Want> want;
    for (int i = 0; i < kLocales; ++i) want.push_back({i / 10, i % 10, 2, static_cast<uint32_t>(0x1000 + i)});
    // A single NUMBER without a locale gets the machine's default even though the cell before it
    // had one. Keeping the previous locale, as in row 31, holds only between entries of one MULRK.
    want.push_back({30, 0, 130, GetUserDefaultLCID()});
    want.push_back({31, 0, 2, 0x1000 + 290});
    want.push_back({31, 1, 130, 0x1000 + 290});
    want.push_back({31, 2, 2, 0x1000 + 7});
    for (const int threads : {1, 4}) {
        TQ_ExcelFilter::SetImportThreads(threads);
        // The tuning and the thread count belong to the process, not to a filter, so they are set
        // before the import and have to be undone after it.
        tq::SetPipelineTuning(64, 1);
        // The counter runs on across imports. Only its growth during this import tells whether the
        // decoding threads were used, and without that check the run with 4 threads could pass on
        // the single-thread path.
        const uint64_t runs = tq::PipelineCountsSoFar().runs;
        TQ_ExcelFilter filter;
        RecordingJunction junction;
        junction.SetFirstRowNames(0);
        const int32_t rc = Import(filter, junction, wb);
        const bool threaded = tq::PipelineCountsSoFar().runs > runs;
        // Both settings go back to 0 before the first ASSERT, which leaves the test at once on
        // failure. Set back any later, a failure here would change how the tests after it import.
        TQ_ExcelFilter::SetImportThreads(0);
        tq::SetPipelineTuning(0, 0);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(threaded, threads > 1);
        std::vector<const JunctionEvent*> puts;
        for (const JunctionEvent& e : junction.Events()) {
            if (e.kind == JunctionEvent::kPut) puts.push_back(&e);
        }
        // An ASSERT rather than an EXPECT, because the loop below indexes the events by the size
        // of the expected list.
        ASSERT_EQ(puts.size(), want.size()) << threads;
        for (size_t i = 0; i < want.size(); ++i) {
            // The fields are compared one by one since the text built by Num ends in the default
            // locale and could not express a locale per cell.
            const JunctionEvent& e = *puts[i];
            EXPECT_EQ(e.row, want[i].row) << i;
            EXPECT_EQ(e.col, want[i].col) << i;
            EXPECT_EQ(e.decimals, want[i].decimals) << threads << " " << i;
            EXPECT_EQ(e.locale, want[i].locale) << threads << " " << i;
        }
    }
}

// The sheet gives six Put calls, numbered from 0: calls 0 to 3 come from the MULRK, 4 and 5 from
// the NUMBERs. A stop at call 2 drops only call 3, so five calls are made and the import succeeds.
// A stop at call 4 ends it after five calls with -19. A refusal or a throw ends it even inside the
// MULRK.
TEST(HostAnswers, StopRefusalAndThrow) {
    const auto sheet = [](WorkbookBuilder& wb) {
        wb.AddSheet("S")
            .MulRk(0, 0, {{15, RkInt(1)}, {15, RkInt(2)}, {15, RkInt(3)}, {15, RkInt(4)}})
            .Number(1, 0, 9.0)
            .Number(1, 1, 10.0);
    };
    const struct {
        const char* name;
        std::function<void(RecordingJunction&)> answer;
        int32_t result;
        size_t calls;
    } cases[] = {
        // A stop inside a MULRK drops the rest of that record only.
        {"stop in MULRK", [](RecordingJunction& j) { j.StopAt(2); }, 0, 5},
        // A stop at a single cell ends the import.
        {"stop at NUMBER", [](RecordingJunction& j) { j.StopAt(4); }, -19, 5},
        {"refusal", [](RecordingJunction& j) { j.RefuseAt(1); }, -19, 2},
        {"throw", [](RecordingJunction& j) { j.ThrowAt(0); }, -19, 1},
        {"throw at NUMBER", [](RecordingJunction& j) { j.ThrowAt(4); }, -19, 5},
    };
    TQ_ExcelFilter filter;  // one filter for all: each failure leaves it usable
    for (const auto& c : cases) {
        WorkbookBuilder wb(8);
        sheet(wb);
        RecordingJunction junction;
        junction.SetFirstRowNames(0);
        c.answer(junction);
        EXPECT_EQ(Import(filter, junction, wb), c.result) << c.name;
        EXPECT_EQ(junction.Count(JunctionEvent::kPut), c.calls) << c.name;
    }
    // After all those failures the same filter, with a host that accepts everything, must deliver
    // all six cells. A stop flag or position left behind would show here.
    WorkbookBuilder wb(8);
    sheet(wb);
    RecordingJunction junction;
    junction.SetFirstRowNames(0);
    EXPECT_EQ(Import(filter, junction, wb), 0);
    EXPECT_EQ(junction.Count(JunctionEvent::kPut), 6u);
}

TEST(CellTotal, EndsTheLoopOnceTheRectangleIsFull) {
    // Six cells fill a 2 x 3 rectangle; the LABELSST after them would fail
    // the import if it were read.
    WorkbookBuilder wb(8);
    wb.SstText({"only"});
    wb.AddSheet("S")
        .Number(0, 0, 1)
        .Number(0, 1, 2)
        .Label(0, 2, "c")
        .MulRk(1, 0, {{15, RkInt(4)}, {15, RkInt(5)}, {15, RkInt(6)}})
        .LabelSst(0, 0, 5);
    TQ_ExcelFilter filter;
    RecordingJunction junction;
    junction.SetFirstRowNames(0);
    EXPECT_EQ(Import(filter, junction, wb), 0);
    EXPECT_EQ(junction.Count(JunctionEvent::kPut), 6u);
    // The same with first-row names: labels count toward the total.
    RecordingJunction named;
    named.SetFirstRowNames(1);
    EXPECT_EQ(Import(filter, named, wb), 0);
    // Row 0 gives three labels and the MULRK three cells, again six in all. If labels did not
    // count, the loop would go on to the LABELSST with index 5, out of range in a table of one
    // string, and fail.
    EXPECT_EQ(named.Count(JunctionEvent::kLabel), 3u);
}

// An index is unsigned: one that a signed reading makes negative is past
// the table as well. The damage has its own error state.
TEST(LabelSst, IndexOutOfRangeFailsTheImport) {
    // With one string in the table, 1 is the first index past it. The other two read as signed
    // would be the lowest 32-bit number and -1, which a check only against the upper end would let
    // through.
    for (const uint32_t index : {1u, 0x80000000u, 0xFFFFFFFFu}) {
        int32_t rc = 0;
        const auto fill = [index](WorkbookBuilder& w, SheetBuilder& s) {
            w.SstText({"a"});
            s.LabelSst(0, 0, 0).LabelSst(0, 1, index);
        };
        // The good cell before the damaged one is still delivered: the import fails at the bad
        // record and does not take back what the host already has.
        EXPECT_EQ(ImportOne(8, fill, &rc), std::vector<std::string>{Txt(0, 0, "a", 1)}) << index;
        EXPECT_EQ(rc, -19) << index;
        EXPECT_EQ(TQ_ExcelFilter::s_hrLastErrorState, STG_E_DOCFILECORRUPT) << index;
    }
}

TEST(TextCut, AtTheTransferBufferAndACharacterBoundary) {
    const std::string e9 = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // 9 x U+00E9
    const struct {
        int biff;
        SheetFill fill;
        std::string expected;
    } cases[] = {
        {8, [](WorkbookBuilder&, SheetBuilder& s) { s.Label(0, 0, std::string(16, 'a')); },
         Txt(0, 0, std::string(15, 'a'), 15)},
        {5, [](WorkbookBuilder&, SheetBuilder& s) { s.Label(0, 0, std::string(40, 'b')); },
         Txt(0, 0, std::string(15, 'b'), 15)},
        {8, [&](WorkbookBuilder&, SheetBuilder& s) { s.Label(0, 0, e9, 15, true); }, Txt(0, 0, e9.substr(0, 14), 14)},
        {8, [&](WorkbookBuilder&, SheetBuilder& s) { s.Label(0, 0, "\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9"); },
         Txt(0, 0, e9.substr(0, 14), 14)},
        {8,
         [&](WorkbookBuilder& w, SheetBuilder& s) {
             w.SstText({"a" + e9});
             s.LabelSst(0, 0, 0);
         },
         Txt(0, 0, "a" + e9.substr(0, 14), 15)},
    };
    for (const auto& c : cases) {
        WorkbookBuilder wb(c.biff);
        c.fill(wb, wb.AddSheet("S"));
        TQ_ExcelFilter filter;
        RecordingJunction junction;
        junction.SetFirstRowNames(0);
        // The buffer has to be set before the import. Of its 16 bytes at most 15 carry text. Nine
        // two-byte characters need 18, and a cut at 15 would split the eighth, so 14 bytes arrive;
        // with an "a" in front, 1 + 14 fills the 15 exactly.
        ASSERT_EQ(junction.SetExportBuffer(16), 1);
        EXPECT_EQ(Import(filter, junction, wb), 0);
        EXPECT_EQ(Delivered(junction), std::vector<std::string>{c.expected});
    }
}

TEST(Substreams, EmbeddedChartIsNeitherCellsNorTheSheetsEnd) {
    const auto fill = [](WorkbookBuilder&, SheetBuilder& s) {
        s.Number(0, 0, 1.0);
        // The chart holds a NUMBER for column 1 that must not be delivered, and a record 0x100A
        // whose low byte equals the EOF id 0x000A. Matching ids by the low byte would end the
        // chart early and let its content pass for the sheet's.
        s.EmbeddedChart({{0x1009, std::string(20, '\0')},  // MarkerFormat: low byte 0x09, no BOF
                         {0x0203, Body().u16(0).u16(1).u16(15).f64(99.0)},
                         {0x100A, std::string(16, '\0')}});
        s.Number(0, 1, 2.0);
    };
    EXPECT_EQ(ImportOne(8, fill), (std::vector<std::string>{Num(0, 0, 1, "1", 0), Num(0, 1, 1, "2", 0)}));
}

// Only an empty EOF ends the sheet: the cells after one with a body arrive,
// in the one-pass import and in the two-pass one.
TEST(Substreams, EofWithABodyIsNotTheSheetsEnd) {
    WorkbookBuilder wb(8);
    wb.AddSheet("S").Number(0, 0, 1.0).Raw(rec::kEof, Body().u16(0)).Number(1, 0, 2.0);
    TQ_ExcelFilter filter;
    RecordingJunction junction;
    junction.SetFirstRowNames(0);
    ASSERT_EQ(Import(filter, junction, wb), 0);
    const std::vector<std::string> expected = {Num(0, 0, 1, "1", 0), Num(1, 0, 1, "2", 0)};
    EXPECT_EQ(Delivered(junction), expected);
    // The junction keeps the events of the first import, so the second one's are taken from this
    // index on.
    const size_t before = junction.Events().size();
    // ReadGlobalData comes first and ImportExcelData after it, on the workbook and junction the
    // filter still holds from Import. All later events are compared, not only Puts, so an extra
    // one would fail too.
    ASSERT_EQ(filter.ReadGlobalData(), 1);
    ASSERT_EQ(filter.ImportExcelData(), 1);
    std::vector<std::string> twoPass;
    for (size_t i = before; i < junction.Events().size(); ++i) twoPass.push_back(junction.Events()[i].Text());
    EXPECT_EQ(twoPass, expected);
}

// Three worksheets after a chart sheet: the directory's BOF position picks
// the sheet, the direct jump skips the sheets before it, and a walk that
// counts worksheet BOFs (no directory read) finds the same cells.
TEST(SheetSelection, OnlyTheSelectedSheetsCells) {
    WorkbookBuilder wb(8);
    wb.AddSheet("Chart", SheetType::kChart);
    wb.AddSheet("A").Number(0, 0, 1.0);
    wb.AddSheet("B").Number(0, 0, 2.0).EmbeddedChart().Number(1, 0, 3.0);
    wb.AddSheet("C").Number(0, 0, 4.0);
    TQ_ExcelFilter filter;
    RecordingJunction junction;
    junction.SetFirstRowNames(0);
    // This index counts every sheet in the directory, the chart sheet included: Chart is 0, A is 1
    // and B is 2.
    junction.SetSheet(2);
    junction.SetSelection(RECT{0, 0, 9, 9});
    ASSERT_EQ(Import(filter, junction, wb), 0);
    EXPECT_EQ(Delivered(junction), (std::vector<std::string>{Num(0, 0, 1, "2", 0), Num(1, 0, 1, "3", 0)}));

    CellProbe probe;
    RecordingJunction counted;
    // Here the index counts worksheets only, so the same sheet B is 1. B's embedded chart has a
    // BOF of its own, which must not be counted as a worksheet, nor may its end hide the cell that
    // follows it.
    ASSERT_EQ(probe.ImportCells(wb.Stream(), true, counted, 1, RECT{0, 0, 9, 9}), 1);
    EXPECT_EQ(Delivered(counted), Delivered(junction));
}

TEST(SheetSelection, MissingEofEndsAtTheNextSheetOrTheStream) {
    WorkbookBuilder wb(8);
    wb.AddSheet("A").Number(0, 0, 1.0).OmitEof();
    wb.AddSheet("B").Number(0, 0, 2.0).OmitEof();
    // Sheet A runs straight into the BOF of B, and B into the end of the stream. Each selection
    // must give its own value, 1 or 2, and succeed although no EOF was seen.
    for (int32_t sheet : {0, 1}) {
        TQ_ExcelFilter filter;
        RecordingJunction junction;
        junction.SetFirstRowNames(0);
        junction.SetSheet(sheet);
        junction.SetSelection(RECT{0, 0, 0, 0});
        ASSERT_EQ(Import(filter, junction, wb), 0);
        EXPECT_EQ(Delivered(junction), std::vector<std::string>{Num(0, 0, 1, sheet ? "2" : "1", 0)});
    }
}

// A filter that imports one workbook after another types and labels the
// second with the second's formats, date system and strings only.
TEST(Workbooks, TwoInARowOnOneFilter) {
    WorkbookBuilder first(8);
    first.DateMode(1).Format(164, "0.000").SstText({"first"});
    const uint16_t xf = first.AddXF(164);
    first.AddSheet("S").Number(0, 0, 61.0, xf).LabelSst(0, 1, 0);

    WorkbookBuilder second(8);
    second.SstText({"second"});
    // The test rests on both workbooks using the same XF index. If the first one's tables
    // survived, the second's 61 would come as a plain number with three decimals, or under the
    // 1904 date system, instead of as the date 60, and its text would be "first".
    EXPECT_EQ(second.AddXF(14), xf);
    second.AddSheet("S").Number(0, 0, 61.0, xf).LabelSst(0, 1, 0);

    TQ_ExcelFilter filter;
    RecordingJunction a, b;
    a.SetFirstRowNames(0);
    b.SetFirstRowNames(0);
    ASSERT_EQ(Import(filter, a, first), 0);
    EXPECT_EQ(Delivered(a), (std::vector<std::string>{Num(0, 0, 1, "61", 3), Txt(0, 1, "first", 5)}));
    ASSERT_EQ(Import(filter, b, second), 0);
    EXPECT_EQ(Delivered(b), (std::vector<std::string>{Num(0, 0, 6, "60", 0), Txt(0, 1, "second", 6)}));

    // The two-pass import of the last workbook delivers the same cells.
    RecordingJunction again;
    again.SetFirstRowNames(0);
    ASSERT_EQ(Import(filter, again, second), 0);
    const size_t before = again.Events().size();
    ASSERT_EQ(filter.ReadGlobalData(), 1);
    ASSERT_EQ(filter.ImportExcelData(), 1);
    std::vector<std::string> twoPass;
    for (size_t i = before; i < again.Events().size(); ++i) twoPass.push_back(again.Events()[i].Text());
    // The two passes must give what the single pass gave for this workbook, so the tables may be
    // neither doubled nor left over from an earlier read.
    EXPECT_EQ(twoPass, Delivered(b));
}

TEST(CellCursor, StepsRowMajorOverTheSheetColumns) {
    CellProbe probe;
    // The rectangle starts at column 2, row 5, and is three columns wide. IsNextCell takes sheet
    // positions, while m_lSSRow and m_lSSCol count from the rectangle's corner.
    probe.m_rcSelection = RECT{2, 5, 4, 9};
    probe.m_lSheetCols = 3;
    EXPECT_EQ(probe.IsNextCell(7, 2), 1);  // before the first cell: any row, left column
    EXPECT_EQ(probe.IsNextCell(5, 3), 0);
    probe.IncrementSSPosition();
    EXPECT_EQ(probe.m_lSSRow, 0);
    EXPECT_EQ(probe.m_lSSCol, 0);
    // At position 0,0, which is sheet row 5, column 2, the next cell is column 3 of the same row.
    // The start of row 6 is not next until the row has been walked to its end.
    EXPECT_EQ(probe.IsNextCell(5, 3), 1);
    EXPECT_EQ(probe.IsNextCell(6, 2), 0);
    probe.IncrementSSPosition();
    probe.IncrementSSPosition();
    // Two more steps reach the last of the three columns, so the next cell wraps to the left
    // column of row 6. The step after that moves the position to row 1, column 0.
    EXPECT_EQ(probe.IsNextCell(6, 2), 1);
    probe.IncrementSSPosition();
    EXPECT_EQ(probe.m_lSSRow, 1);
    EXPECT_EQ(probe.m_lSSCol, 0);
}

}  // namespace
}  // namespace tqtest
