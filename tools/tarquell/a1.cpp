/*
 * Converts between zero-based row and column numbers and their text forms. The parsers build on
 * one another: a range is split into cell references, and these, like comma-separated pairs, leave
 * their digits to ParseCount. Malformed or out-of-range text makes a parser return false.
 */
#include "a1.h"

#include <cctype>

namespace tqcli {

std::string ColumnName(int32_t col) {
    if (col < 0) return "";
    std::string letters;
    // The letters are base 26 without a zero digit, hence the n - 1 at each step: column 27 starts
    // as n = 28, gives B and n = 1, then A, so "AB".
    int64_t n = static_cast<int64_t>(col) + 1;
    while (n > 0) {
        int64_t digit = (n - 1) % 26;
        letters.insert(letters.begin(), static_cast<char>('A' + digit));
        n = (n - 1) / 26;
    }
    return letters;
}

bool ParseCount(std::string_view text, int32_t* value) {
    // Ten digits at most keep n below 10^10, so the int64_t cannot overflow before the INT32_MAX
    // check.
    if (text.empty() || text.size() > 10) return false;
    int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n > INT32_MAX) return false;
    *value = static_cast<int32_t>(n);
    return true;
}

bool ParseCellRef(std::string_view text, int32_t* row, int32_t* col) {
    size_t i = 0;
    if (i < text.size() && text[i] == '$') ++i;
    int64_t c = 0;
    size_t letters = 0;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
        c = c * 26 + (std::toupper(static_cast<unsigned char>(text[i])) - 'A' + 1);
        // Three letters reach 18278 (ZZZ), so the column limit below is still needed.
        if (++letters > 3) return false;
        ++i;
    }
    if (letters == 0) return false;
    if (i < text.size() && text[i] == '$') ++i;
    std::string_view digits = text.substr(i);
    // Refusing a leading zero also rules out row 0, so r - 1 is never negative.
    if (digits.empty() || digits[0] == '0') return false;
    int32_t r = 0;
    if (!ParseCount(digits, &r)) return false;
    if (c > kMaxA1Cols || r > kMaxA1Rows) return false;
    *row = r - 1;
    *col = static_cast<int32_t>(c - 1);
    return true;
}

bool ParseRange(std::string_view text, RECT* rect) {
    size_t colon = text.find(':');
    std::string_view first = text.substr(0, colon);
    // Without a colon the first part is the whole text, and both corners come from it.
    std::string_view second = colon == std::string_view::npos ? first : text.substr(colon + 1);
    int32_t r1, c1, r2, c2;
    if (!ParseCellRef(first, &r1, &c1) || !ParseCellRef(second, &r2, &c2)) return false;
    rect->left = c1 < c2 ? c1 : c2;
    rect->right = c1 < c2 ? c2 : c1;
    rect->top = r1 < r2 ? r1 : r2;
    rect->bottom = r1 < r2 ? r2 : r1;
    return true;
}

std::string FormatRange(const RECT& rect) {
    return ColumnName(rect.left) + std::to_string(static_cast<int64_t>(rect.top) + 1) + ":" +
           ColumnName(rect.right) + std::to_string(static_cast<int64_t>(rect.bottom) + 1);
}

bool ParseRowCol(std::string_view text, int32_t* row, int32_t* col) {
    size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    return ParseCount(text.substr(0, comma), row) && ParseCount(text.substr(comma + 1), col);
}

}  // namespace tqcli
