/*
 * Lists a workbook's visible sheets with their used areas, or its defined names with their ranges,
 * one tab-separated line each. Both listings open the book, build the whole text in a string and
 * leave the writing to RunSheets or RunNames, which write it even after a failure.
 */
#include "a1.h"
#include "commands.h"
#include "workbook.h"

namespace tqcli {
namespace {

// Names go into tab-separated lines: no tab or line break may survive in them.
std::string FieldText(std::string text) {
    // Replacing single bytes is fine in UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above.
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// Both edges are inclusive, so right == left is one column, not an empty area.
bool IsEmptyArea(const RECT& r) { return r.right < r.left || r.bottom < r.top; }

std::string AreaText(const RECT& r) { return IsEmptyArea(r) ? "-" : FormatRange(r); }

std::string SizeText(const RECT& r) {
    if (IsEmptyArea(r)) return "0x0";
    // Widened before subtracting, so extreme edges cannot overflow. Rows come first: top 0, bottom
    // 9, left 0, right 2 gives "10x3".
    return std::to_string(static_cast<int64_t>(r.bottom) - r.top + 1) + "x" +
           std::to_string(static_cast<int64_t>(r.right) - r.left + 1);
}

Failure ListSheets(const Options& options, std::string& out) {
    Failure failure;
    std::unique_ptr<Workbook> book = Workbook::Open(options.file, true, PasswordOf(options), &failure);
    if (!book) return failure;
    for (int32_t v = 0; v < book->Filter().VisibleSheetCount(); ++v) {
        RECT extent;
        // One unreadable sheet ends the listing; the lines of the sheets before it stay in out.
        if (!book->Filter().SetFileStats(v, extent)) {
            return DamagedFailure(options.file, "the used area of sheet '" + book->SheetName(v) + "' cannot be read",
                                  TQ_ExcelFilter::s_hrLastErrorState);
        }
        out += std::to_string(v) + "\t" + FieldText(book->SheetName(v)) + "\t" + AreaText(extent) + "\t" +
               SizeText(extent) + "\n";
    }
    return Failure();
}

Failure ListNames(const Options& options, std::string& out) {
    Failure failure;
    std::unique_ptr<Workbook> book = Workbook::Open(options.file, true, PasswordOf(options), &failure);
    if (!book) return failure;
    HostFilter& filter = book->Filter();
    for (const TQ_ExcelFilter::NamedRange& range : filter.NamedRanges()) {
        int32_t visible = filter.VisibleNumberOf(range.m_lSheet);
        // A range whose sheet has no visible number is still listed, with its stored sheet number,
        // such as "#3", in place of a name.
        std::string sheet = visible >= 0 ? book->SheetName(visible) : "#" + std::to_string(range.m_lSheet);
        out += FieldText(book->Text().ToUtf8(range.m_sName)) + "\t" + FieldText(sheet) + "\t" +
               FormatRange(NamedRangeArea(range)) + "\n";
    }
    return Failure();
}

}  // namespace

Failure RunSheets(const Options& options, TextSink& sink) {
    std::string out;
    Failure failure = ListSheets(options, out);
    sink.Put(out);
    return failure;
}

Failure RunNames(const Options& options, TextSink& sink) {
    std::string out;
    Failure failure = ListNames(options, out);
    sink.Put(out);
    return failure;
}

}  // namespace tqcli
