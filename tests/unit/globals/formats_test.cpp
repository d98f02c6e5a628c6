// Number formats: the FORMAT and XF records, the types dates, times and
// percentages reach the host with, currency and locale tags, and the per-XF
// classification cache.
#include <gtest/gtest.h>

#include <string>

#include "support/cell_import_fixture.h"

namespace tqtest {
namespace {

// Checks how a number format decides the type, locale, decimals and value a cell is delivered
// with. Classifier feeds single FORMAT and XF records to a probe; other tests import a whole
// workbook through a recording junction, or build the record classes straight from bytes. The path
// is the same throughout: a cell names an XF, the XF gives a format index, and that index leads to
// a FORMAT text or, without one, to a built-in meaning. Records therefore have to be read before a
// cell that uses them is classified.
constexpr unsigned short kFormat = 0x041E;
constexpr unsigned short kXf = 0x00E0;
// Preset in the locale variable, so that a classification which writes no locale can be told from
// one that writes some value, zero included.
constexpr uint32_t kUntouched = 0xDEADBEEF;

// The format index is the second 16-bit field, at offset 2; the body is 20 bytes in all.
std::string XfBody(uint16_t formatIndex) { return Body().u16(0).u16(formatIndex).u16(0x0001).zeros(14); }

// A filter holding one FORMAT (unless text is null) and one XF (index 0)
// that uses format index `formatIndex`.
struct Classifier {
    CellProbe probe;
    explicit Classifier(const char* text, uint16_t formatIndex = 164, bool wide = false, int dateMode = 0) {
        // Has to be set before the first record goes in, since the FORMAT text below is written in
        // the BIFF8 layout and a BIFF5 reading would take its length from 8 bits.
        probe.m_bBiff8Stream = 1;
        if (text) {
            const std::string body = Body().u16(formatIndex).str16(text, wide);
            // EXPECT and not ASSERT: the fatal form returns from the function, which a constructor
            // does not allow.
            EXPECT_EQ(probe.ProcessFormatRecord(kFormat, body.data(), static_cast<unsigned short>(body.size())), 1);
        }
        // Added even without a FORMAT text, so XF 0 exists and the built-in index alone can be
        // tested.
        const std::string xf = XfBody(formatIndex);
        EXPECT_EQ(probe.ProcessFormatRecord(kXf, xf.data(), static_cast<unsigned short>(xf.size())), 1);
        probe.m_lDateMode = dateMode;
    }
    CellDataType Type(uint32_t* locale = nullptr) { return probe.SetCellTypeFromFormat(0, locale); }
};

// What a host receives of a number under Excel's date, time and percentage
// formats, found by their FORMAT text or by the built-in index alone, in both
// date systems: the type, and the 1900 system's day 60 mended.
TEST(FormatClassification, DatesTimesAndPercentagesReachTheHostTyped) {
    struct Case {
        const char* what;
        const char* text;  // null: no FORMAT record, the built-in index alone
        uint16_t index;
        uint16_t dateMode;
        double stored;
        CellDataType type;
        double delivered;
    };
    // Excel's 1900 system counts a 29 February 1900 that never existed as day 60, so later dates
    // are delivered one lower: 45352 becomes 45351 and 61.5 becomes 60.5, while 59 stays. Elapsed
    // time, plain numbers and the 1904 system are not shifted: 61.25 under [hh]:mm:ss keeps its
    // value although it is above 60.
    const Case cases[] = {
        {"a date", "mm/dd/yy", 164, 0, 45352, cdtDate, 45351},
        {"a date behind a locale tag, as Excel writes it", "[$-409]mmmm\\ d\\,\\ yyyy;@", 164, 0, 45352, cdtDate,
         45351},
        {"a date and a time", "m/d/yy\\ h:mm\\ AM/PM", 164, 0, 45352.5, cdtDateTime, 45351.5},
        {"a month and a year", "mmm\\-yy", 164, 0, 45352, cdtMonthYear, 45351},
        {"a day and a month", "m/d", 164, 0, 45352, cdtDayMonth, 45351},
        {"elapsed hours, no date", "[hh]:mm:ss", 164, 0, 61.25, cdtTime, 61.25},
        {"built-in date 14, before the day that never was", nullptr, 14, 0, 59, cdtDate, 59},
        {"built-in date and time 22", nullptr, 22, 0, 61.5, cdtDateTimeBuiltin, 60.5},
        {"built-in percentage 10", nullptr, 10, 0, 0.125, cdtPercent, 0.125},
        {"built-in General", nullptr, 0, 0, 45352, cdtNumber, 45352},
        {"a date of the 1904 system", "mm/dd/yy", 164, 1, 45352, cdtDate1904, 45352},
        {"built-in time 20 of the 1904 system", nullptr, 20, 1, 0.5, cdtTime1904, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkbookBuilder wb(8);
        wb.DateMode(c.dateMode);
        if (c.text) wb.Format(c.index, c.text);
        const uint16_t xf = wb.AddXF(c.index);
        wb.AddSheet("S").Number(0, 0, c.stored, xf);
        TQ_ExcelFilter filter;
        RecordingJunction junction;
        // The sheet has a single row; taken as field names it would go out as a label and not as a
        // put.
        junction.SetFirstRowNames(0);
        ASSERT_EQ(Import(filter, junction, wb), 0);
        int puts = 0;
        for (const JunctionEvent& e : junction.Events()) {
            if (e.kind != JunctionEvent::kPut) continue;
            ++puts;
            EXPECT_EQ(e.type, c.type);
            EXPECT_EQ(e.number, c.delivered);
        }
        // Without this count a run that delivered nothing would pass, as the checks in the loop
        // would not be reached.
        EXPECT_EQ(puts, 1);
    }
}

TEST(FormatClassification, EdgeCases) {
    // Looking like a date, time or percentage is not enough: yyyy-mm-dd, [h]:mm:ss and 0.00% all
    // give type 1 under index 164, though [hh]:mm:ss above is delivered as cdtTime. The locale is
    // the hexadecimal number after the dash of a currency tag, so [$DM-407] gives 0x407; in the
    // other cases the variable is not written.
    const struct {
        const char* text;
        uint16_t index;
        bool wide;
        int type;
        uint32_t locale;
    } cases[] = {
        {"\"$\"#,##0", 164, false, 18, kUntouched},
        {"[$$-409]#,##0.00", 164, false, 18, 0x409},
        {"[$DM-407] #,##0.00", 164, false, 18, 0x407},
        {"#,##0.00 [$\xE2\x82\xAC-407]", 164, true, 18, 0x407},  // 16-bit FORMAT text
        {"[$\xE2\x82\xAC]#,##0", 164, true, 18, kUntouched},     // no locale in the tag
        {"[$-409]h:mm:ss AM/PM", 164, false, 10, kUntouched},    // a locale tag is no currency
        {"mm/dd/yy;;", 164, false, 6, kUntouched},
        {"m/d/yyyy", 164, false, 6, kUntouched},
        {"[Red]dd\\-mmm\\-yy", 164, false, 6, kUntouched},
        {"yyyy-mm-dd", 164, false, 1, kUntouched},
        {"dd/mm/yyyy", 164, false, 1, kUntouched},
        {"d-mmm-yy", 164, false, 1, kUntouched},
        {"[h]:mm:ss", 164, false, 1, kUntouched},
        {"0.00%", 164, false, 1, kUntouched},
        {"m/d/yy\\ h:mm\\ AM/PM", 22, false, 9, kUntouched},  // the text wins over index 22
        {"General", 14, false, 6, kUntouched},                // no text row: the index decides
    };
    for (const auto& c : cases) {
        // Set anew for each case, or a locale from the case before could pass as this one's.
        uint32_t locale = kUntouched;
        EXPECT_EQ(Classifier(c.text, c.index, c.wide).Type(&locale), c.type) << c.text;
        EXPECT_EQ(locale, c.locale) << c.text;
    }
}

TEST(FormatClassification, XfOutsideTheTableIsANumber) {
    Classifier c("mm/dd/yy");
    // The table holds one XF, so -1 lies before it and 1 just past its end. Both fall back to a
    // plain number, and a null locale pointer is accepted.
    EXPECT_EQ(c.probe.SetCellTypeFromFormat(-1, nullptr), cdtNumber);
    EXPECT_EQ(c.probe.SetCellTypeFromFormat(1, nullptr), cdtNumber);
    EXPECT_EQ(c.probe.SetCellTypeFromFormat(0, nullptr), cdtDate);
}

TEST(FormatRecord, LayoutsOfBothGenerations) {
    // BIFF5: 8-bit count, bytes as they stand (0xE9 stays one byte); counts
    // above 127 are unsigned.
    const std::string longText(200, '0');
    // Index 0xFFFF is read as signed and gives -1. In the cut BIFF8 case five 16-bit characters
    // are announced but five bytes follow: two characters and half of a third, which is dropped. A
    // body that ends after the index gives an empty text.
    const struct {
        int biff8;
        std::string body;
        int index;
        std::string text;
    } cases[] = {
        {0, Body().u16(164).bstr8("d\xE9" "c"), 164, "d\xE9" "c"},
        {0, Body().u16(0xFFFF).bstr8("x"), -1, "x"},
        {0, Body().u16(165).bstr8(longText), 165, longText},
        {1, Body().u16(166).str16("d\xE9" "c", false), 166, "d\xC3\xA9" "c"},  // Latin-1 to UTF-8
        {1, Body().u16(167).str16("\xE2\x82\xAC 0.00", true), 167, "\xE2\x82\xAC 0.00"},
        // Cut short: the whole characters that are there.
        {1, Body().u16(168).u16(5).u8(1).chars("ab", true).u8('c'), 168, "ab"},
        {0, Body().u16(169).u8(10).bytes("abc"), 169, "abc"},
        {1, Body().u16(170), 170, ""},
    };
    for (const auto& c : cases) {
        CXLFormat format(c.body.data(), static_cast<int>(c.body.size()), c.biff8);
        EXPECT_EQ(format.GetFormatIndex(), c.index);
        EXPECT_EQ(std::string(format.GetFormatString()), c.text);
        CXLFormat copy(format);
        CXLFormat assigned;
        assigned = format;
        EXPECT_EQ(std::string(copy.GetFormatString()), c.text);
        EXPECT_EQ(assigned.GetFormatIndex(), c.index);
    }
}

TEST(FormatRecord, XfRecordAndRefusedTypes) {
    const std::string body = Body().u16(3).u16(0x00A4).u16(0x1235);
    CXFFormat xf(body.data(), static_cast<int>(body.size()));
    EXPECT_EQ(xf.GetFormatIndex(), 164);
    // Three bytes hold only half of the index field, so the index is 0 and not a partial value.
    CXFFormat shortXf(body.data(), 3);
    EXPECT_EQ(shortXf.GetFormatIndex(), 0);
    CellProbe probe;
    // The body would do as an XF; the record type alone refuses it, and the table stays empty.
    EXPECT_EQ(probe.ProcessFormatRecord(0x0203, body.data(), 6), 0);
    EXPECT_EQ(probe.m_aXFFormats.GetSize(), 0);
}

TEST(FormatTables, FirstFormatOfAnIndexWinsAndTablesEmpty) {
    CXLFormatArray formats;
    const std::string a = Body().u16(164).bstr8("0.0"), b = Body().u16(164).bstr8("0.00");
    // The test does not delete these objects, so releasing them is left to the array.
    formats.Add(new CXLFormat(a.data(), static_cast<int>(a.size()), 0));
    formats.Add(new CXLFormat(b.data(), static_cast<int>(b.size()), 0));
    TQ_CString text("x");
    EXPECT_EQ(formats.FindFormatString(164, text), 1);
    EXPECT_STREQ(text, "0.0");
    // A miss also clears the text, so the 0.0 found before does not linger in the caller's string.
    EXPECT_EQ(formats.FindFormatString(165, text), 0);
    EXPECT_STREQ(text, "");
    formats.DeleteAllElements();
    EXPECT_EQ(formats.GetSize(), 0);
    formats.Add(new CXLFormat(a.data(), static_cast<int>(a.size()), 0));  // usable again
    EXPECT_EQ(formats.FindFormatString(164, text), 1);
}

TEST(FormatDecimals, FromTheFormatTextOrTheValue) {
    // With a FORMAT text the value does not count: 0% gives 0 although 0.125 has three decimals.
    // The two-section format gives 1, not the sum of both sections. Without a text the value
    // decides, so 1.25 gives 2.
    const struct {
        const char* text;
        uint16_t index;
        double value;
        int decimals;
    } cases[] = {
        {"0.00", 164, 1.0, 2},
        {"#,##0.0_);(#,##0.0)", 164, 1.0, 1},
        {"0%", 164, 0.125, 0},
        {nullptr, 0, 1.25, 2},  // built-in General: from the value
        {nullptr, 2, 7.0, 0},
    };
    for (const auto& c : cases) {
        Classifier k(c.text, c.index);
        EXPECT_EQ(k.probe.DecimalPlaces(c.value, 0), c.decimals) << (c.text ? c.text : "builtin");
        EXPECT_EQ(k.probe.DecimalPlaces(c.value, 1), 0);  // no such XF
    }
}

TEST(FormatCache, FollowsTheDateModeAndNewRecords) {
    Classifier c("mm/dd/yy");
    EXPECT_EQ(c.Type(), cdtDate);
    // The XF was classified under the 1900 system a moment ago; a cached answer that ignored the
    // date mode would still say cdtDate.
    c.probe.m_lDateMode = 1;
    EXPECT_EQ(c.Type(), cdtDate1904);
    // A second XF appended after the first classification is classified too.
    const std::string xf = XfBody(9);
    // This XF becomes index 1, past the end of the table that was first classified. Its format 9
    // has no FORMAT record, so the built-in percentage has to be found by index.
    c.probe.ProcessFormatRecord(kXf, xf.data(), static_cast<unsigned short>(xf.size()));
    EXPECT_EQ(c.probe.SetCellTypeFromFormat(1, nullptr), cdtPercent);
}

TEST(GlobalsPass, ReadsFormatsDateModeAndStringsAfreshEachTime) {
    WorkbookBuilder wb(8);
    wb.DateMode(1).Format(164, "0.000");
    const uint16_t xf = wb.AddXF(164);
    wb.SstText({"one", "two"});
    wb.AddSheet("S").Number(0, 0, 1.0, xf);
    const std::string stream = wb.Stream();
    CellProbe probe;
    // The second run uses the same probe: tables that were not emptied first would hold two
    // formats and four strings.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(probe.ReadGlobals(stream, true), 1);
        EXPECT_EQ(probe.m_lDateMode, 1);
        // XF indexes start at zero and xf is the last one written, hence one more than it.
        EXPECT_EQ(probe.m_aXFFormats.GetSize(), xf + 1);
        EXPECT_EQ(probe.m_aXLFormats.GetSize(), 1);
        EXPECT_EQ(probe.Strings(), (std::vector<std::string>{"one", "two"}));
        EXPECT_EQ(probe.DecimalPlaces(1.0, xf), 3);
    }
    // A body cut short ends the pass with failure.
    EXPECT_EQ(probe.ReadGlobals(stream.substr(0, 30), true), 0);
}

}  // namespace
}  // namespace tqtest
