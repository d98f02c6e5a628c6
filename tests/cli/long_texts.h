// The texts of the long-text fixtures, as the file stores them and as a host
// must receive them (UTF-8), shared by the fixture writer and the tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tqcli_test {

inline std::string Repeated(const std::string& piece, size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// One text cell of a long-text row: what the writer is given and what
// arrives.
struct LongText {
    std::string stored;    // UTF-8 for 16-bit characters, else the 8-bit bytes
    std::string received;  // UTF-8
};

// The longest a cell holds is 32,767 UTF-16 units. In the BIFF8 row, column
// by column:
//   A  shared string: "a" and 16,383 characters outside the BMP (U+1D11E),
//      4 bytes of UTF-8 each; their surrogate pairs straddle the ends of the
//      SST and CONTINUE records
//   B  shared string: 32,767 x U+20AC, 3 bytes each (98,301 bytes)
//   C  LABEL, 16-bit: 4,000 x U+65E5 (as much as one record holds, 12,000 bytes)
//   D  RSTRING, 8-bit: 8,000 x e-acute (16,000 bytes)
//   E  formula text result, STRING and CONTINUE records: 32,767 x U+672C
inline std::vector<LongText> Biff8LongTexts() {
    return {
        {"a" + Repeated("\xF0\x9D\x84\x9E", 16383), "a" + Repeated("\xF0\x9D\x84\x9E", 16383)},
        {Repeated("\xE2\x82\xAC", 32767), Repeated("\xE2\x82\xAC", 32767)},
        {Repeated("\xE6\x97\xA5", 4000), Repeated("\xE6\x97\xA5", 4000)},
        {Repeated("\xE9", 8000), Repeated("\xC3\xA9", 8000)},
        {Repeated("\xE6\x9C\xAC", 32767), Repeated("\xE6\x9C\xAC", 32767)},
    };
}

// The BIFF5 row (Windows-1252, converted by tarquell): a LABEL of 8,000 x
// e-acute, a formula's STRING of 8,000 x u-umlaut, an RSTRING of 8,000 x the
// euro sign (0x80, 3 bytes of UTF-8).
inline std::vector<LongText> Biff5LongTexts() {
    return {
        {Repeated("\xE9", 8000), Repeated("\xC3\xA9", 8000)},
        {Repeated("\xFC", 8000), Repeated("\xC3\xBC", 8000)},
        {Repeated("\x80", 8000), Repeated("\xE2\x82\xAC", 8000)},
    };
}

// The long-text sheets: the row of long texts first, then this many rows of
// numbers (more than a megabyte of records, so that the decoding threads take
// the sheet), then the row of long texts again.
constexpr int kLongTextNumberRows = 7500;
constexpr int kLongTextNumberCols = 8;

}  // namespace tqcli_test
