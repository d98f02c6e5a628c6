// The formatting pieces of the command-line host, case by case.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "a1.h"
#include "cell_dates.h"
#include "text_decode.h"
#include "text_format.h"

namespace {

using namespace tqcli;

// What a writer appends, as a string.
template <typename Write>
std::string Written(Write write) {
    // The returned string is a copy of its own, so a test can go on using it after the sink is
    // gone. Each call starts with a fresh sink, so the result holds just what this one writer
    // appended.
    TextSink sink;
    write(sink);
    return std::string(sink.Pending());
}

// The reference text for AppendNumber. std::to_chars writes no terminating NUL, so the string is
// built from the returned end pointer. The shortest form of a double takes at most 24 characters,
// as in -1.7976931348623157e+308, so 64 bytes leave room to spare.
std::string ToChars(double value) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Column letters count in base 26 without a zero digit, so the cases sit where a letter is added:
// 25 is Z and 26 is AA, 701 is ZZ and 702 is AAA. For 16383 the sum is 24*676 + 6*26 + 3, which
// gives X, F, D. A negative index gives an empty name.
TEST(A1Notation, ColumnNames) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {52, "BA"}, {255, "IV"}, {701, "ZZ"}, {702, "AAA"},
        {16383, "XFD"}, {-1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ColumnName(c.first), c.second) << c.first;
}

// Parsed corners are zero-based and inclusive, so row 20 becomes bottom 19, and a single cell is a
// range whose corners are equal. Each axis is ordered by itself: C1:A5 swaps its columns but keeps
// its rows. XFD1048576 is the last cell accepted; XFE1 and A1048577 are one step beyond it.
TEST(A1Notation, RangesParseAndNormalise) {
    struct Case {
        const char* text;
        bool ok;
        RECT rect;  // left, top, right, bottom
    };
    const Case cases[] = {
        {"A1:D20", true, {0, 0, 3, 19}},
        {"B3", true, {1, 2, 1, 2}},
        {"$A$1:$C$10", true, {0, 0, 2, 9}},
        {"d20:a1", true, {0, 0, 3, 19}},
        {"C1:A5", true, {0, 0, 2, 4}},
        {"XFD1048576", true, {16383, 1048575, 16383, 1048575}},
        {"A0", false, {}},
        {"A01", false, {}},
        {"1A", false, {}},
        {"A", false, {}},
        {"XFE1", false, {}},
        {"A1048577", false, {}},
        {"A1:", false, {}},
        {":A1", false, {}},
        {"A1:B2:C3", false, {}},
        {"A1-B2", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // No expected corner is negative, so a side that ParseRange leaves unwritten keeps -7 and
        // fails its comparison below.
        RECT r = {-7, -7, -7, -7};
        ASSERT_EQ(ParseRange(c.text, &r), c.ok) << c.text;
        // For rejected text the return value alone is checked; nothing is asserted about what the
        // rectangle then holds.
        if (!c.ok) continue;
        EXPECT_EQ(r.left, c.rect.left) << c.text;
        EXPECT_EQ(r.top, c.rect.top) << c.text;
        EXPECT_EQ(r.right, c.rect.right) << c.text;
        EXPECT_EQ(r.bottom, c.rect.bottom) << c.text;
    }
}

// The opposite direction to ParseRange, adding one to each row: bottom 59999 is written as 60000.
// A single cell still gets both corners, B3:B3, although ParseRange also takes the short form B3.
TEST(A1Notation, FormatsBothCorners) {
    EXPECT_EQ(FormatRange({0, 0, 19, 59999}), "A1:T60000");
    EXPECT_EQ(FormatRange({1, 2, 1, 2}), "B3:B3");
}

// Unlike A1 notation these numbers are taken as they stand, row first and with no shift by one.
// The rejected texts cover a missing half, a sign, a third part, letters, a leading space and a
// row too large for int32_t.
TEST(A1Notation, RowColPairs) {
    int32_t r = -1, c = -1;
    EXPECT_TRUE(ParseRowCol("10,2", &r, &c));
    EXPECT_EQ(r, 10);
    EXPECT_EQ(c, 2);
    for (const char* bad : {"10", "10,", ",2", "-1,2", "1,2,3", "a,b", "99999999999,1", " 1,2"}) {
        EXPECT_FALSE(ParseRowCol(bad, &r, &c)) << bad;
    }
}

TEST(Numbers, ShortestRoundTrip) {
    // On a tie in length the plain form wins: -1200000 and -1.2e+06 both take 8 characters, while
    // -12000000 takes 9 against 8 and so gets the exponent. The literal -9007199254740993.0 lies
    // beyond 2^53 and has no double of its own, so it is already ...992 before it is written.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},       {-0.0, "0"},         {1.0, "1"},          {-42.0, "-42"},
        {0.1, "0.1"},     {0.1 + 0.2, "0.30000000000000004"},       {3.5, "3.5"},
        {45351.0, "45351"}, {1e300, "1e+300"}, {1e-7, "1e-07"},     {123456789012.0, "123456789012"},
        {2.0 / 3.0, "0.6666666666666666"},
        // Integers: the exponent form where it is shorter, as std::to_chars has it.
        {99999.0, "99999"}, {100000.0, "1e+05"}, {-1200000.0, "-1200000"}, {-12000000.0, "-1.2e+07"}, {100001.0, "100001"},
        {1e15, "1e+15"},  {9007199254740991.0, "9007199254740991"}, {9007199254740992.0, "9007199254740992"},
        {-9007199254740993.0, "-9007199254740992"}, {1e20, "1e+20"},
    };
    for (const auto& c : cases) {
        std::string out = Written([&](TextSink& sink) { EXPECT_TRUE(AppendNumber(sink, c.first)); });
        EXPECT_EQ(out, c.second);
        // Reading the text back must give the same double. Negative zero passes although its sign
        // is dropped, because 0.0 and -0.0 compare equal.
        EXPECT_EQ(std::stod(out), c.first);
    }
    // Both refused values go to the same sink, so the empty result shows that neither left a
    // partial text behind.
    std::string none = Written([](TextSink& sink) {
        EXPECT_FALSE(AppendNumber(sink, std::numeric_limits<double>::quiet_NaN()));
        EXPECT_FALSE(AppendNumber(sink, std::numeric_limits<double>::infinity()));
    });
    EXPECT_EQ(none, "");
}

// The cases sit at changes in the number of digits, among them 99999999 to 100000000, and at both
// ends of the type. INT64_MIN matters because its magnitude does not fit in int64_t, so simply
// negating it would overflow.
TEST(Numbers, Integers) {
    const int64_t cases[] = {0,        -1,        9,         10,        99,         100,       -100000000,
                             99999999, 100000000, 123456789, 999999999, INT64_MAX, INT64_MIN};
    for (int64_t value : cases) {
        EXPECT_EQ(Written([&](TextSink& sink) { AppendInteger(sink, value); }), std::to_string(value));
    }
}

TEST(Numbers, SameTextAsToCharsForIntegersAndFractions) {
    // Fixed edges come before the random values: 4503599627370495.5 is the last double below 2^52
    // and still has a half, and 5e-324 is the smallest positive double.
    const double edges[] = {0.001, -0.001, 0.00999, 0.01, 0.0999, 0.1, 0.5, 0.999999999999999, 1.5,
                            99999999999999.9, 999999999999999.9, 1e15 + 0.5, 0.0009999, 123456789.012345,
                            4503599627370495.5, 0.30000000000000004, 1.0 / 3, 2.0 / 3, 5e-324};
    for (double value : edges) {
        EXPECT_EQ(Written([&](TextSink& sink) { AppendNumber(sink, value); }), ToChars(value)) << value;
    }
    // The constant seed makes the generator give the same sequence on every run, so a failing
    // value can be met again.
    std::mt19937_64 random(8);
    for (int i = 0; i < 100000; ++i) {
        // Integers of up to 17 digits scaled by 10^-8 to 10^7, random fractions, doubles of any bits.
        int digits = static_cast<int>(random() % 18);
        double scale = std::pow(10.0, digits);
        double value = std::floor(std::uniform_real_distribution<double>(-scale, scale)(random));
        value *= std::pow(10.0, static_cast<double>(random() % 16) - 8);
        // The remainder of i picks the kind of value: 0 and 1 keep the scaled integer from above,
        // 2 replaces it with a fraction, 3 with arbitrary bits.
        if (i % 4 == 2) {
            // Mostly 16 or 17 significant digits, 0.001 to 10^15 and beyond.
            value = std::uniform_real_distribution<double>(-1, 1)(random) *
                    std::pow(10.0, static_cast<double>(random() % 20) - 4);
        } else if (i % 4 == 3) {
            // Copying the bytes reinterprets the 64 bits as a double without breaking the aliasing
            // rules. It reaches subnormals and extreme exponents, but also NaN and infinity, which
            // the next check drops.
            uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
        }
        // Zero is left out because std::to_chars writes "-0" for negative zero where AppendNumber
        // writes "0". NaN and the infinities are left out because AppendNumber refuses them.
        if (value == 0 || !std::isfinite(value)) continue;
        EXPECT_EQ(Written([&](TextSink& sink) { AppendNumber(sink, value); }), ToChars(value)) << value;
    }
}

// A field is quoted when it holds the separator, a quote, CR or LF, and inner quotes are doubled:
// the 8 characters of say "hi" become 12. Spaces at the ends and non-ASCII text do not cause
// quoting.
TEST(Fields, Rfc4180Quoting) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"tab\there", "tab\there"},
        {" spaces ", " spaces "},
        {"café", "café"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written([&](TextSink& out) { AppendDelimitedField(out, c.first, ','); }), c.second) << c.first;
    }
    // Which character forces quoting depends on the separator passed in: with a tab as separator
    // the tab is quoted and the comma is left plain, the reverse of the cases above.
    EXPECT_EQ(Written([](TextSink& out) { AppendDelimitedField(out, "tab\there", '\t'); }), "\"tab\there\"");
    EXPECT_EQ(Written([](TextSink& out) { AppendDelimitedField(out, "a,b", '\t'); }), "a,b");
}

TEST(Json, StringsEscapedAndAlwaysValidUtf8) {
    // Inputs with control bytes or an embedded NUL are built with an explicit length, since a
    // plain literal would end at the NUL. In the malformed cases each bad byte becomes its own
    // U+FFFD, so the cut sequence E6 97 gives two. TextDecoder counts differently: for code page
    // 65001 it gives one for a cut sequence.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"é€日本😀", "\"é€日本😀\""},
        {"/", "\"/\""},
        {"\x7f", "\"\x7f\""},
        // Not UTF-8: a lone continuation byte, a cut sequence, an overlong
        // form, a surrogate, a code point beyond U+10FFFF.
        {"a\x80z", "\"a\xEF\xBF\xBDz\""},
        {"\xE6\x97", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        std::string out = Written([&](TextSink& sink) { AppendJsonString(sink, c.first); });
        EXPECT_EQ(out, c.second);
        EXPECT_TRUE(IsValidUtf8(out));
    }
}

TEST(Utf8, WellFormedSequencesOnly) {
    // The accepted sequences are mostly the first and last of their length or range, and several
    // rejected ones lie just outside: ED 9F BF is U+D7FF and passes, ED A0 80 would be U+D800 and
    // fails, and F4 8F BF BF is U+10FFFF, the last code point.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain ascii, longer than eight", true},
        {"\xC2\x80 \xDF\xBF \xD7\x90", true},
        {"\xE0\xA0\x80 \xE1\x80\x80 \xEC\xBF\xBF \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF", true},
        {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},
        {"eight bytes\xC3", false},   // cut at the end
        {"\xC3\x41", false},          // no continuation
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x9F\xBF", false},      // overlong
        {"\xE4\xB8", false},          // cut
        {"\xE4\x41\xAD", false},      // no continuation
        {"\xED\xA0\x80", false},      // surrogate
        {"\xEF\xBF", false},          // cut
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\x80", false},
        {"\xFF", false},
    };
    // PrintToString escapes the bytes, so a malformed input stays readable in the failure message.
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.first), c.second) << ::testing::PrintToString(c.first);
}

// The type is needed to read the value: 0 is 1899-12-31 as cdtDate, 1904-01-01 as cdtDate1904 and
// 00:00:00 as cdtTime.
struct DateCase {
    double value;
    CellDataType type;
    const char* text;  // nullptr: not written as a date
};

TEST(Dates, Iso8601FromDeliveredDayNumbers) {
    // Date types drop the fraction of a day, while date-times round to the second and may carry:
    // 0.99999999 of a day is 86399.999 seconds, which becomes the next midnight. Times do not wrap
    // at a day, so the same fraction gives 24:00:00 and 1.5 gives 36:00:00. Day 2958464 is
    // 9999-12-31; 3e6 lies past it and is refused.
    const DateCase cases[] = {
        // 1900 system, as delivered: workbook days above 60 arrive one lower.
        {1, cdtDate, "1900-01-01"},
        {59, cdtDate, "1900-02-28"},
        {60, cdtDate, "1900-03-01"},        // the workbook's 61 (and its phantom 60)
        {45351, cdtDate, "2024-03-01"},     // the workbook's 45352
        {45350, cdtDate, "2024-02-29"},
        {0, cdtDate, "1899-12-31"},
        {2958464, cdtDate, "9999-12-31"},
        {45351.999, cdtDate, "2024-03-01"}, // a date format shows the day only
        {45351.5729166667, cdtDateTime, "2024-03-01T13:45:00"},
        {45351.5729166667, cdtDateTimeBuiltin, "2024-03-01T13:45:00"},
        {45351.99999999, cdtDateTime, "2024-03-02T00:00:00"},  // rounds to the second
        {45351, cdtDayMonth, "2024-03-01"},
        {45351, cdtMonthYear, "2024-03-01"},
        // 1904 system: day 0 is 1904-01-01, nothing is lowered.
        {0, cdtDate1904, "1904-01-01"},
        {43890, cdtDate1904, "2024-03-01"},
        {-1, cdtDate1904, "1903-12-31"},
        {43890.25, cdtDateTime1904, "2024-03-01T06:00:00"},
        {43890, cdtDayMonth1904, "2024-03-01"},
        {43890, cdtMonthYear1904, "2024-03-01"},
        {43890.25, cdtDateTimeBuiltin1904, "2024-03-01T06:00:00"},
        // Times of day and durations, either system.
        {0.5729166666666666, cdtTime, "13:45:00"},
        {0, cdtTime, "00:00:00"},
        {0.99999999, cdtTime, "24:00:00"},
        {1.5, cdtTime, "36:00:00"},
        {-0.0625, cdtTime1904, "-01:30:00"},
        {5, cdtTime, "120:00:00"},
        // Not dates.
        {45351, cdtNumber, nullptr},
        {45351, cdtCurrency, nullptr},
        {3e6, cdtDate, nullptr},
        {std::nan(""), cdtDate, nullptr},
        {-700000, cdtDate, nullptr},
    };
    for (const DateCase& c : cases) {
        char buffer[kDateRoom];
        char* end = WriteIsoDate(buffer, c.value, c.type);
        // Checked apart from the text because the next line turns a null result into "", which by
        // itself could not be told from a date written with no characters.
        EXPECT_EQ(end != nullptr, c.text != nullptr) << c.value << " type " << c.type;
        EXPECT_EQ(end ? std::string(buffer, end) : "", c.text ? c.text : "") << c.value << " type " << c.type;
    }
}

TEST(Dates, CalendarAcrossCenturies) {
    // Days from 1970-01-01: leap rules of 1900 (none), 2000 (one), 2100 (none).
    const struct {
        // Neighbouring day numbers show the leap rules: -25509 is 28 February 1900 and -25508 is
        // already 1 March, and 47540 and 47541 do the same for 2100, while 11016 is 29 February
        // 2000. Negative counts must round towards the earlier day, so -1 is 1969-12-31.
        int64_t days;
        int64_t year;
        int month, day;
    } cases[] = {
        {0, 1970, 1, 1}, {-1, 1969, 12, 31}, {-25508, 1900, 3, 1}, {-25509, 1900, 2, 28},
        {11016, 2000, 2, 29}, {47541, 2100, 3, 1}, {47540, 2100, 2, 28}, {-719468, 0, 3, 1},
    };
    for (const auto& c : cases) {
        CivilDate d = CivilFromUnixDays(c.days);
        EXPECT_EQ(d.year, c.year) << c.days;
        EXPECT_EQ(d.month, c.month) << c.days;
        EXPECT_EQ(d.day, c.day) << c.days;
    }
}

// Values that are not usable code page numbers are translated and the others pass unchanged. 21010
// becomes 1200, which is UTF-16, so for 8-bit text TextDecoder still has to fall back to
// Windows-1252, as the next test checks.
TEST(CodePages, OddCodePageValuesAreMapped) {
    const std::pair<int32_t, uint32_t> cases[] = {
        {0, 1252}, {21010, 1200}, {32768, 10000}, {32769, 1252}, {1251, 1251}, {932, 932}, {1200, 1200},
    };
    for (const auto& c : cases) EXPECT_EQ(ConversionCodePageFor(c.first), c.second) << c.first;
}

TEST(CodePages, Biff5TextBecomesUtf8) {
    // Some literals are split, as in "\xFC" "ber", because a hex escape takes in every hex digit
    // that follows and would swallow the b and the e.
    const struct {
        int32_t codePage;
        std::string in;
        std::string out;
    } cases[] = {
        {1252, "caf\xE9 \x80", "café €"},
        {0, "\xFC" "ber", "über"},          // no CODEPAGE record: Windows-1252
        {32769, "\x80", "€"},
        {21010, "\xE9", "é"},               // UTF-16 cannot be 8-bit text: Windows-1252
        {1251, "\xCF\xF0\xE8", "При"},
        {32768, "\x8E", "é"},               // Mac Roman
        {1252, "plain ASCII", "plain ASCII"},
        {1252, "x\x81y", "x\uFFFDy"},        // a byte Windows-1252 leaves unassigned
        {932, "\x93\xFA\x96\x7B\x93", "日本\uFFFD"},  // Shift_JIS, a lead byte cut off at the end
        // Vietnamese: a letter and its combining accent make one character;
        // the last letter, held back for an accent that might follow, still comes out.
        {1258, "a\xEC" "a", "áa"},
        // UTF-8: each maximal ill-formed subsequence is one U+FFFD (E2 82
        // cut short; ED A0 80 a surrogate, three).
        {65001, "A\xE2\x82" "B\xED\xA0\x80", "A\uFFFDB\uFFFD\uFFFD\uFFFD"},
        {12345, "caf\xE9", "café"},         // a code page no converter knows: Windows-1252
    };
    for (const auto& c : cases) {
        // The true flag selects 8-bit text in the given code page; the BIFF8 test below passes
        // false. A new decoder for each case keeps one code page from affecting the next.
        TextDecoder decoder(true, c.codePage);
        EXPECT_EQ(decoder.ToUtf8(c.in), c.out) << c.codePage;
    }
}

TEST(CodePages, Biff8TextStaysUtf8AndBadBytesAreLatin1) {
    TextDecoder decoder(false, 1252);
    EXPECT_EQ(decoder.ToUtf8("日本 €"), "日本 €");
    // 8-bit "compressed" BIFF8 text: the byte is the code point.
    EXPECT_EQ(decoder.ToUtf8("caf\xE9"), "café");
    // View uses the scratch string only when it has to convert. It stays empty here because the
    // text is already valid UTF-8.
    std::string scratch;
    std::string_view same = decoder.View("日本", scratch);
    EXPECT_TRUE(scratch.empty());
    EXPECT_EQ(same, "日本");
}

}  // namespace
