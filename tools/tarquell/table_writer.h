// `cat` output: the host worksheet the import filled, as CSV, TSV, a JSON
// array or JSON Lines.
//
// The table has the rows and columns of the host worksheet from row 0 and
// column 0 (so --start leaves empty rows and columns before the data) to the
// end of the imported rectangle. Cells without a value are empty fields in
// CSV/TSV and null in JSON.
//
// CSV: comma-separated, RFC 4180 quoting, CRLF line ends. TSV: the same
// quoting with tabs, LF line ends. With first-row labels, CSV/TSV start with
// a header line of the labels; JSON rows become objects keyed by label (a
// column without a label is keyed by its column letter, a repeated label gets
// "_2", "_3", ...). Without labels, JSON rows are arrays.
#pragma once

#include <cstdint>
#include <string>

#include "host_junction.h"
#include "options.h"
#include "text_decode.h"
#include "text_sink.h"

namespace tqcli {

struct TableShape {
    int32_t rows = 0;  // host rows to write, at least
    int32_t cols = 0;  // host columns to write, at least
    bool labels = false;
};

void WriteTable(TextSink& sink, const HostJunction& junction, const TextDecoder& text,
                OutputFormat format, const TableShape& shape);

// `cells` output: every PutCellValue and PutLabel call as one JSON object per
// line, in call order:
//   {"row":R,"col":C,"type":T,"value":V,"width":W,"decimals":D,"locale":L}
//   {"label":TEXT,"col":C}
// value is the string for cdtText and otherwise the double as delivered
// (null when not finite).
void WriteCalls(TextSink& sink, const HostJunction& junction, const TextDecoder& text);

}  // namespace tqcli
