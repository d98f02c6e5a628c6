/*
 * Builds the workbooks the command-line tests read, each returned as the bytes of a file. A
 * fixture function fills a WorkbookBuilder with formats, strings, names and sheets and ends with
 * File(); one exception writes bare records, another cuts a finished file short. The pieces are
 * tied by position: cells refer to shared strings by index, and names refer to sheets through the
 * ExternSheet entries. Changing the order of strings or sheets therefore changes what cells and
 * names mean.
 */
#include "cli_fixtures.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "long_texts.h"
#include "support/biff_writer.h"

namespace tqcli_test {
namespace {

using tqtest::SheetType;
using tqtest::WorkbookBuilder;

// Built-in number formats that a workbook does not store.
constexpr uint16_t kFmtPercent = 10;      // 0.00%
constexpr uint16_t kFmtDate = 14;         // m/d/yyyy
constexpr uint16_t kFmtDayMonth = 16;     // d-mmm
constexpr uint16_t kFmtMonthYear = 17;    // mmm-yy
constexpr uint16_t kFmtTime = 21;         // h:mm:ss
constexpr uint16_t kFmtDateTime = 22;     // m/d/yyyy h:mm
constexpr uint16_t kFmtDuration = 46;     // [h]:mm:ss
// Formats the workbook defines.
constexpr uint16_t kFmtEuro = 164;
constexpr uint16_t kFmtDollar = 165;
constexpr uint16_t kFmtTwoDecimals = 166;

// Day numbers of the 1900 system as the workbook stores them.
constexpr double kMar1st2024 = 45352;  // 2024-03-01
// The day before kMar1st2024, and a leap day that does exist, unlike day 60 in the notes sheet.
constexpr double kFeb29th2024 = 45351;
constexpr double kDec24th2023 = 45284;

// A time is a fraction of a day: 13:45:00 is 49500 / 86400, about 0.5729.
double TimeOfDay(int h, int m, int s) { return (h * 3600 + m * 60 + s) / 86400.0; }

// Writes a header and three data rows of nine columns. The numeric arguments after the sheet are
// the XF indexes that AddXF returned, not format numbers.
void SalesSheet(tqtest::SheetBuilder& s, uint16_t date, uint16_t dateTime, uint16_t time, uint16_t euro,
                uint16_t dollar, uint16_t percent) {
    // Header row: shared strings 0-8.
    for (uint16_t c = 0; c < 9; ++c) s.LabelSst(0, c, c);
    struct Row {
        uint32_t product;
        double day;
        double at;
        double euros;
        double dollars;
        double discount;
        bool inStock;
        const char* remark;
    };
    // The first field is a shared string index: 9 to 11 are the product names in Sample's list.
    // The remarks mix commas, quotes and non-ASCII text.
    const Row rows[] = {
        {9, kMar1st2024, TimeOfDay(13, 45, 0), 3.5, 3.8, 0.1, true, "Café crème – 3,50 €"},
        {10, kFeb29th2024, TimeOfDay(8, 5, 30), 12.25, 13.3, 0.25, false, "Müsli, \"bio\""},
        {11, kDec24th2023, TimeOfDay(23, 59, 59), 1234.5, 1340.99, 0.075, true, "日本茶"},
    };
    uint16_t r = 1;
    for (const Row& row : rows) {
        s.LabelSst(r, 0, row.product);
        s.Number(r, 1, row.day, date);
        // Day and fraction add up to one date-time value; the next cell holds the fraction alone.
        s.Number(r, 2, row.day + row.at, dateTime);
        s.Number(r, 3, row.at, time);
        s.Number(r, 4, row.euros, euro);
        s.Number(r, 5, row.dollars, dollar);
        s.Number(r, 6, row.discount, percent);
        s.Bool(r, 7, row.inStock);
        s.FormulaString(r, 8, row.remark, 15, true);
        ++r;
    }
}

// Writes key and value pairs, one per row, under a header taken from shared strings 12 and 13.
void NotesSheet(tqtest::SheetBuilder& s, const WorkbookBuilder&, uint16_t date, uint16_t dayMonth,
                uint16_t monthYear, uint16_t duration, uint16_t twoDecimals) {
    s.LabelSst(0, 0, 12);
    s.LabelSst(0, 1, 13);
    uint16_t r = 1;
    // Writes the key in the current row without advancing; the `r++` in the value call after it
    // does that. Each key must come before its value, or the two land in different rows.
    auto key = [&](const char* text) { s.Label(r, 0, text, 15, false); };
    key("day 59");
    // Days 59 to 61 surround the false leap day of the 1900 system: 59 is 28 February 1900 and 61
    // is 1 March.
    s.Number(r++, 1, 59, date);
    key("day 60 (29 Feb 1900, not in the calendar)");
    s.Number(r++, 1, 60, date);
    key("day 61");
    s.Number(r++, 1, 61, date);
    key("day and month");
    // The same day number goes into this row and the next, so just the format tells them apart.
    s.Number(r++, 1, kMar1st2024, dayMonth);
    key("month and year");
    s.Number(r++, 1, kMar1st2024, monthYear);
    key("duration");
    // One and a half days, which [h]:mm:ss shows as 36:00:00 because the hours do not wrap at 24.
    s.Number(r++, 1, 1.5, duration);
    key("number");
    s.Number(r++, 1, 1234.5678, 15);
    key("number (RK)");
    s.RkValue(r++, 1, 1234.5, 15);
    key("two decimals");
    // Two thirds has no finite form; with 0.00 it shows as 0.67.
    s.Number(r++, 1, 2.0 / 3.0, twoDecimals);
    key("integer");
    s.RkValue(r++, 1, -42, 15);
    key("error #DIV/0!");
    s.Error(r++, 1, tqtest::err::kDiv0);
    key("formula, Boolean result");
    s.FormulaBool(r++, 1, true);
    key("formula, number result");
    // In double arithmetic this sum is 0.30000000000000004, not 0.3, so it shows how many digits
    // are written.
    s.FormulaNumber(r++, 1, 0.1 + 0.2);
    key("quotes, comma\nand a line break");
    // Quotes, a comma and a tab in one value; its key above has a line break.
    s.Label(r++, 1, "say \"hi\", then\ttab", 15, false);
}

}  // namespace

namespace {

// One set of contents for the plain and the encrypted samples: a null cipher leaves the workbook
// unencrypted, and the cells are the same either way.
std::string Sample(const tqtest::CipherChoice* cipher) {
    WorkbookBuilder book(8);
    if (cipher != nullptr) book.Encrypt(*cipher);
    book.CodePage(1200);
    book.Format(kFmtEuro, "#,##0.00 [$€-407]", true);
    book.Format(kFmtDollar, "\"$\"#,##0.00");
    book.Format(kFmtTwoDecimals, "0.00");
    uint16_t date = book.AddXF(kFmtDate);
    uint16_t dateTime = book.AddXF(kFmtDateTime);
    uint16_t time = book.AddXF(kFmtTime);
    uint16_t euro = book.AddXF(kFmtEuro);
    uint16_t dollar = book.AddXF(kFmtDollar);
    uint16_t percent = book.AddXF(kFmtPercent);
    uint16_t dayMonth = book.AddXF(kFmtDayMonth);
    uint16_t monthYear = book.AddXF(kFmtMonthYear);
    uint16_t duration = book.AddXF(kFmtDuration);
    uint16_t twoDecimals = book.AddXF(kFmtTwoDecimals);
    // The order is fixed by the sheets: 0 to 8 are the Sales header, 9 to 11 the products, 12 and
    // 13 the Notes header.
    book.SstText({"Product", "Date", "Delivered", "Time", "Price (EUR)", "Price (USD)", "Discount",
                  "In stock", "Remark", "Café crème", "Müsli", "日本茶 (sencha)", "Key", "Value"});
    book.WithExtSst();
    // Directory: 0 the chart sheet, 1 Sales, 2 Notes.
    book.ExternSheet(0, 1, 1);
    book.ExternSheet(0, 2, 2);
    // The first number picks an ExternSheet entry, then come first and last row and first and last
    // column. SalesTable covers rows 0 to 3 and columns 0 to 8, Prices the two price columns
    // without the header, and Dates days 59 to 61 in Notes.
    book.Name("SalesTable", 0, 0, 3, 0, 8);
    book.Name("Prices", 0, 1, 3, 4, 5);
    book.Name("Dates", 1, 1, 3, 1, 1);
    // With a chart sheet in front, a sheet's place in the directory differs from its place among
    // the worksheets.
    book.AddSheet("Chart1", SheetType::kChart);
    SalesSheet(book.AddSheet("Sales", SheetType::kWorksheet, 0, true), date, dateTime, time, euro, dollar,
               percent);
    NotesSheet(book.AddSheet("Notes – 1900", SheetType::kWorksheet, 0, true), book, date, dayMonth,
               monthYear, duration, twoDecimals);
    return book.File();
}

}  // namespace

std::string SampleWorkbook() { return Sample(nullptr); }

std::string SecretSampleWorkbook() {
    const tqtest::CipherChoice choice{tqtest::Cipher::kRc4, kSecretPassword, 0, 0};
    return Sample(&choice);
}

std::string DefaultPasswordSampleWorkbook() {
    // The password is the well-known default one, which a reader can try without asking for any.
    const tqtest::CipherChoice choice{tqtest::Cipher::kCryptoApi, "VelvetSweatshop", 128, 4};
    return Sample(&choice);
}

std::string Biff5Workbook() {
    WorkbookBuilder book(5);
    book.CodePage(1252);
    uint16_t date = book.AddXF(kFmtDate);
    uint16_t dateTime = book.AddXF(kFmtDateTime);
    // 8-bit text as it stands in the file: Windows-1252 bytes.
    tqtest::SheetBuilder& s = book.AddSheet("Caf\xE9");
    // In Windows-1252 this reads "Naïve € 5". Byte 0x80 is the euro sign there but a control
    // character in Latin-1, so it tells the two readings apart.
    s.Label(0, 0, "Na\xEFve \x80 5", 15);
    // The literal is split because a hex escape takes every hex digit that follows, and "be" would
    // become part of it. The name below is split for the same reason.
    s.Label(0, 1, "\xDC" "ber", 15);
    s.Number(1, 0, 1, date);
    // Day 1 is 1900-01-01, and the added quarter makes it 06:00.
    s.Number(1, 1, 1.25, dateTime);
    book.ExternSheet(0, 0, 0);
    book.Name("Stra\xDF" "e", -1, 0, 1, 0, 1);
    return book.File();
}

std::string Date1904Workbook() {
    WorkbookBuilder book(8);
    book.DateMode(1);
    uint16_t date = book.AddXF(kFmtDate);
    uint16_t dateTime = book.AddXF(kFmtDateTime);
    uint16_t time = book.AddXF(kFmtTime);
    uint16_t monthYear = book.AddXF(kFmtMonthYear);
    tqtest::SheetBuilder& s = book.AddSheet("Mac");
    // 2024-03-01 is day 43890 of the 1904 system; day 0 is 1904-01-01.
    s.Number(0, 0, 43890, date);
    // The fraction 0.75 is 18:00; the next cell has it with no day.
    s.Number(0, 1, 43890.75, dateTime);
    s.Number(0, 2, 0.75, time);
    s.Number(0, 3, 43890, monthYear);
    s.Number(1, 0, 0, date);
    // Day 60 here is the real 1904-03-01, since this system has no false leap day.
    s.Number(1, 1, 60, date);
    return book.File();
}

std::string GridWorkbook() {
    WorkbookBuilder book(8);
    tqtest::SheetBuilder& s = book.AddSheet("Grid");
    for (uint16_t r = 0; r < 200; ++r) {
        std::vector<double> values;
        // The value tells its place: row 12, column 7 holds 1207. With 30 columns no two cells
        // share a value.
        for (int c = 0; c < 30; ++c) values.push_back(r * 100 + c);
        s.MulRkValues(r, 0, values);
    }
    return book.File();
}

std::string UnderstatedWorkbook() {
    WorkbookBuilder book(8);
    // The declared dimensions are smaller than the 3 by 4 cells written below, so a reader that
    // relies on them would lose cells.
    tqtest::SheetBuilder& block = book.AddSheet("Block").Dimensions(0, 1, 0, 1);
    for (uint16_t r = 0; r < 3; ++r)
        for (uint16_t c = 0; c < 4; ++c) block.Number(r, c, r * 10 + c);
    // Here cells lie outside the declared area on several sides: column 0 is used in row 5, and
    // rows 4 and 5 come after it.
    book.AddSheet("Sparse")
        .Dimensions(1, 3, 1, 3)
        .Number(1, 1, 1)
        .Bool(2, 2, true)
        .MulRkValues(4, 2, {5, 6, 7})
        .Label(5, 0, "last");
    return book.File();
}

std::string ShapesWorkbook() {
    WorkbookBuilder book(8);
    // The entries run against the sheet order: entry 0 is sheet 1, Hidden, and entry 1 is sheet 0,
    // Labels. OnHidden and Labels therefore use 0 and 1.
    book.ExternSheet(0, 1, 1);
    book.ExternSheet(0, 0, 0);
    book.Name("OnHidden", 0, 0, 0, 0, 0);
    // This name is spelled like a sheet, so a lookup by "Labels" can meet both.
    book.Name("Labels", 1, 0, 2, 0, 4);
    tqtest::SheetBuilder& labels = book.AddSheet("Labels");
    // The first row has a repeated label, a gap at column 2 and a number among the labels.
    labels.Label(0, 0, "a").Label(0, 1, "a").Number(0, 3, 12.5).Label(0, 4, "a");
    labels.Number(1, 0, 1).Number(1, 1, 2).Number(1, 2, 3).Number(1, 3, 4).Number(1, 4, 5);
    labels.Number(2, 4, 6);
    book.AddSheet("Hidden", SheetType::kWorksheet, 1).Number(0, 0, 99);
    book.AddSheet("Empty");
    return book.File();
}

namespace {

constexpr uint16_t kOrderRows = 301;  // the label row and 300 data rows

// The cells of one row of the out-of-order workbook, in column order.
void OrderRow(tqtest::SheetBuilder& s, uint16_t row, bool reversed) {
    if (row == 0) {
        s.Label(0, 0, "long text").Label(0, 1, "value").Label(0, 2, "note");
        return;
    }
    // Runs at one of two places: before the other cells of a reversed row, after them otherwise.
    auto third = [&] { s.Label(row, 2, "row " + std::to_string(row) + ", \"quoted\""); };
    if (reversed) third();
    s.Number(row, 1, row * 1.5);
    // A 5000-character shared string: 300 rows make 1.5 MB of output from a
    // small file.
    s.LabelSst(row, 0, 0);
    if (!reversed) third();
}

// Row 0 returns early in OrderRow, so a reversedRow of 0 reverses nothing.
void OrderSheet(tqtest::SheetBuilder& s, const std::vector<uint16_t>& rows, uint16_t reversedRow) {
    for (uint16_t row : rows) OrderRow(s, row, row == reversedRow);
}

}  // namespace

std::string OutOfOrderWorkbook() {
    WorkbookBuilder book(8);
    book.SstText({std::string(4990, 'x') + " end, \"q\""});
    std::vector<uint16_t> sorted;
    for (uint16_t r = 0; r < kOrderRows; ++r) sorted.push_back(r);
    // Rows 1 to 299, followed by the label row 0 and then row 300, so the labels arrive after
    // almost all the data.
    std::vector<uint16_t> late(sorted.begin() + 1, sorted.end() - 1);
    late.push_back(0);
    late.push_back(kOrderRows - 1);
    std::vector<uint16_t> swapped = sorted;
    // The row order becomes 0, 2, 1, 3 and so on: one step back near the start.
    std::swap(swapped[1], swapped[2]);
    OrderSheet(book.AddSheet("Sorted"), sorted, 0);
    // The rows are in order here, but row 7 writes its last column first.
    OrderSheet(book.AddSheet("Columns"), sorted, 7);
    OrderSheet(book.AddSheet("Late"), late, 0);
    OrderSheet(book.AddSheet("Swapped"), swapped, 0);
    return book.File();
}

std::string LateFailureWorkbook() {
    WorkbookBuilder book(8);
    // The table has one string, index 0, which all 300 data rows share.
    book.SstText({std::string(4990, 'x')});
    std::vector<uint16_t> rows;
    for (uint16_t r = 0; r < kOrderRows; ++r) rows.push_back(r);
    tqtest::SheetBuilder& sheet = book.AddSheet("Cut");
    OrderSheet(sheet, rows, 0);
    // A shared string that is not there: the import fails after 1.5 MB of output.
    sheet.LabelSst(kOrderRows, 0, 7);
    return book.File();
}

std::string BothStreamsWorkbook() {
    WorkbookBuilder book(8);
    // The text names its stream, so the output shows which of the two was read.
    book.AddSheet("Only").Label(0, 0, "from the Workbook stream");
    return book.File(true);
}

std::string EncryptedWorkbook() {
    WorkbookBuilder book(8);
    // FilePass() stands in place of Encrypt(), so no cipher or password is chosen here.
    book.FilePass();
    book.AddSheet("Secret").Number(0, 0, 1);
    return book.File();
}

// A bare record stream with no compound file around it: 0x0409 is the BOF record of BIFF4 and
// 0x000A the EOF record.
std::string Biff4File() {
    tqtest::BiffStream stream;
    stream.Record(0x0409, tqtest::Body().u16(0x0000).u16(0x0010).u16(0).str());
    stream.Record(0x000A, "");
    return stream.bytes;
}

namespace {

// Puts long texts through the different record kinds that can hold them. For BIFF8, shared strings
// 0 and 1 must be the texts LongTextWorkbook stored in that order; BIFF5 has no shared strings and
// keeps its three in the cells.
void LongTextRows(tqtest::SheetBuilder& s, int biff, uint16_t row) {
    if (biff == 8) {
        const std::vector<LongText> t = Biff8LongTexts();
        s.LabelSst(row, 0, 0).LabelSst(row, 1, 1);
        s.Label(row, 2, t[2].stored, 15, true);
        s.RString(row, 3, t[3].stored, {{0, 1}, {100, 0}});
        s.FormulaString(row, 4, t[4].stored, 15, true);
    } else {
        const std::vector<LongText> t = Biff5LongTexts();
        s.Label(row, 0, t[0].stored);
        s.FormulaString(row, 1, t[1].stored);
        s.RString(row, 2, t[2].stored, {{0, 1}});
    }
}

}  // namespace

std::string LongTextWorkbook(int biff) {
    WorkbookBuilder book(biff);
    if (biff == 5) book.CodePage(1252);
    if (biff == 8) {
        const std::vector<LongText> t = Biff8LongTexts();
        // The astral text first: the pairs of the SST record's last unit and
        // of later records' straddle the record ends.
        tqtest::SstString astral, euro;
        astral.text = t[0].stored;
        astral.wide = true;
        euro.text = t[1].stored;
        euro.wide = true;
        // The order matters: LongTextRows refers to astral as 0 and euro as 1.
        book.Sst({astral, euro});
    }
    tqtest::SheetBuilder& s = book.AddSheet("Long");
    LongTextRows(s, biff, 0);
    for (uint16_t r = 1; r <= kLongTextNumberRows; ++r) {
        // Eighths are exact in binary, so row 3, column 5 is precisely 3.625.
        for (uint16_t c = 0; c < kLongTextNumberCols; ++c) s.Number(r, c, r + c / 8.0);
    }
    // The same texts again after the number rows, so a reader must come through the first set
    // correctly to reach them.
    LongTextRows(s, biff, kLongTextNumberRows + 1);
    return book.File();
}

std::string TruncatedWorkbook() {
    std::string bytes = SampleWorkbook();
    // Keeps the first half of the sample, so the file starts as a real one does and then breaks
    // off.
    return bytes.substr(0, bytes.size() / 2);
}

}  // namespace tqcli_test
