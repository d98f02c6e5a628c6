// A1 notation: column letters, cell references and rectangles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <tarquell/wintypes.h>

namespace tqcli {

// The largest sheet A1 notation may name here (Excel's XFD1048576); nothing
// in a BIFF file reaches it, so a reference beyond it is a typing error.
constexpr int32_t kMaxA1Rows = 1048576;
constexpr int32_t kMaxA1Cols = 16384;

// 0 -> "A", 25 -> "Z", 26 -> "AA"; a negative column gives "".
std::string ColumnName(int32_t col);

// "B3" or "$B$3" -> row 2, column 1 (0-based). Letters may be lower case.
bool ParseCellRef(std::string_view text, int32_t* row, int32_t* col);

// "A1:D20" or a single cell "B3"; the corners may be given in either order and
// the result is normalised (left <= right, top <= bottom).
bool ParseRange(std::string_view text, RECT* rect);

// "A1:T60000": both corners, even for one cell, so scripts read one shape.
std::string FormatRange(const RECT& rect);

// "ROW,COL", both non-negative decimal numbers (0-based host position).
bool ParseRowCol(std::string_view text, int32_t* row, int32_t* col);

// A non-negative decimal number that fits int32_t.
bool ParseCount(std::string_view text, int32_t* value);

}  // namespace tqcli
