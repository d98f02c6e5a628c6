/*
 * Checks MultiByteToWideChar and WideCharToMultiByte on UTF-8, UTF-16LE and single- and
 * double-byte code pages. Decode and Encode ask for the size first and then convert into a buffer
 * of just that size, so a test that uses them also checks that both answers agree. Tables of bytes
 * and text feed the parameterized suites, and the contract suite repeats its checks of lengths,
 * room and arguments for four code pages. Tests of failing calls go to the functions directly, as
 * the helpers turn a result of 0 into an empty string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compat/utf8.h"
#include "compat/win_services.h"

namespace {

// With these flags ill-formed input makes the conversion return 0 instead of giving U+FFFD.
constexpr DWORD kMbErrInvalidChars = 0x08;
constexpr DWORD kWcErrInvalidChars = 0x80;
// Fills narrow buffers before a call, so that a write past the stated room shows as a changed
// byte.
constexpr char kCanary = '\x5A';

std::u16string Decode(UINT codePage, const std::string& bytes, DWORD flags = 0) {
    const int n = static_cast<int>(bytes.size());
    const int need = MultiByteToWideChar(codePage, flags, bytes.data(), n, nullptr, 0);
    std::u16string out(static_cast<size_t>(need), u'\0');
    // The room is exactly the size just reported, so a query that counted too few units would make
    // this call fail.
    if (need > 0) {
        EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), n, &out[0], need), need);
    }
    return out;
}

std::string Encode(UINT codePage, const std::u16string& text, const char* defaultChar = nullptr,
                   BOOL* usedDefault = nullptr, DWORD flags = 0) {
    const int n = static_cast<int>(text.size());
    const int need =
        WideCharToMultiByte(codePage, flags, text.data(), n, nullptr, 0, defaultChar, usedDefault);
    std::string out(static_cast<size_t>(need), '\0');
    if (need > 0) {
        EXPECT_EQ(WideCharToMultiByte(codePage, flags, text.data(), n, &out[0], need, defaultChar,
                                      usedDefault),
                  need);
    }
    return out;
}

// ---- UTF-8 ----------------------------------------------------------------

struct Utf8DecodeCase {
    // Becomes part of the gtest name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* name;
    std::string bytes;
    std::u16string expected;
};

// An ill-formed sequence gives one U+FFFD for the longest start that could still become a
// character. E2 82 before "A" is such a start and gives one; after E0 the next byte must be A0 to
// BF, so E0 80 80 breaks at each byte and gives three. The row with a NUL passes its length, as
// the bare literal would end there.
const Utf8DecodeCase kUtf8DecodeCases[] = {
    {"ascii", "abc", u"abc"},
    {"two_byte", "\xC3\xA9", u"\u00E9"},
    {"three_byte", "\xE2\x82\xAC", u"\u20AC"},
    {"four_byte_to_pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"highest_scalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"ascii_blocks_around_multibyte", "abcdefghij\xC3\xA9klmnopqrstuvwxyz0123",
     u"abcdefghij\u00E9klmnopqrstuvwxyz0123"},
    {"embedded_nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"lone_continuation", "a\x80z", u"a\uFFFDz"},
    {"truncated_then_ascii", "\xE2\x82" "A", u"\uFFFDA"},
    {"truncated_at_end", "\xF0\x9F\x98", u"\uFFFD"},
    {"overlong_two_byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"overlong_three_byte", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"above_max", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"never_a_lead", "\xF5\xFE\xFF", u"\uFFFD\uFFFD\uFFFD"},
};

class Utf8Decode : public testing::TestWithParam<Utf8DecodeCase> {};

TEST_P(Utf8Decode, GivesExpectedUnits) {
    EXPECT_EQ(Decode(CP_UTF8, GetParam().bytes), GetParam().expected);
    EXPECT_EQ(Decode(CP_ACP, GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Decode, testing::ValuesIn(kUtf8DecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Utf8EncodeCase {
    const char* name;
    std::u16string units;
    std::string expected;
};

const Utf8EncodeCase kUtf8EncodeCases[] = {
    {"ascii", u"Hello, world", "Hello, world"},
    {"boundaries", u"\u007F\u0080\u07FF\u0800\uFFFF",
     "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    {"pair", u"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
    {"lone_high_at_end", std::u16string(u"ab") + char16_t(0xD800), "ab\xEF\xBF\xBD"},
    {"lone_low", std::u16string(1, char16_t(0xDC00)) + u"a", "\xEF\xBF\xBD" "a"},
    {"high_then_ascii", std::u16string(1, char16_t(0xDBFF)) + u"A", "\xEF\xBF\xBD" "A"},
    {"reversed_pair", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
     "\xEF\xBF\xBD\xEF\xBF\xBD"},
};

class Utf8Encode : public testing::TestWithParam<Utf8EncodeCase> {};

TEST_P(Utf8Encode, GivesExpectedBytes) {
    EXPECT_EQ(Encode(CP_UTF8, GetParam().units), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Encode, testing::ValuesIn(kUtf8EncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, EveryScalarValueRoundTrips) {
    std::u16string all;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        // A lone surrogate would come back as U+FFFD, so these are left out.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x10000) {
            all += static_cast<char16_t>(c);
        } else {
            // Splits the character into a pair: U+1F600 less 0x10000 is 0xF600, whose upper bits
            // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            all += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            all += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    const std::string utf8 = Encode(CP_UTF8, all);
    ASSERT_FALSE(utf8.empty());
    EXPECT_EQ(Decode(CP_UTF8, utf8), all);
}

TEST(Utf8, StrictFlagsRefuseIllFormedInput) {
    const char bad[] = "a\xC0\xAF";
    char16_t wide[8];
    // There is room to spare, so 0 can come from the ill-formed bytes alone.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, kMbErrInvalidChars, bad, 3, wide, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, kMbErrInvalidChars, "ok", 2, wide, 8), 2);
    const char16_t lone[] = {u'a', char16_t(0xD800)};
    char narrow[8];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, kWcErrInvalidChars, lone, 2, narrow, 8, nullptr, nullptr), 0);
}

// The internal helper that appends to a string.
TEST(Utf8, AppendingConversion) {
    std::string appended = "x";
    // The length counts UTF-16 units: one for U+00E9 and two for the pair.
    tq::AppendUtf16AsUtf8(appended, u"\u00E9\U0001F600", 3);
    EXPECT_EQ(appended, "x\xC3\xA9\xF0\x9F\x98\x80");
}

// ---- Other code pages -------------------------------------------------------

struct CodePageCase {
    UINT codePage;
    std::string bytes;
    std::u16string text;
};

// Each row must convert back to the same bytes. In the 932 row the second byte of 96 7B is an
// ASCII code and must be taken with its lead byte, while B1 is a whole character. The 1200 row is
// little-endian: AC 20 is U+20AC.
const CodePageCase kRoundTrips[] = {
    {1252, "caf\xE9 \x80\x9F", u"caf\u00E9 \u20AC\u0178"},
    {1250, "\x8A\xE8", u"\u0160\u010D"},
    {1251, "\xC0\xFF", u"\u0410\u044F"},
    {874, "\xA1", u"\u0E01"},
    {437, "\x82", u"\u00E9"},
    {850, "\x82", u"\u00E9"},
    {10000, "\x8E", u"\u00E9"},
    {932, "\x5C\x93\xFA\x96\x7B\xB1\x81\x5F", u"\\\u65E5\u672C\uFF71\uFF3C"},
    {936, "\xD6\xD0", u"\u4E2D"},
    {949, "\xC7\xD1", u"\uD55C"},
    {950, "\xA4\xA4", u"\u4E2D"},
    {1200, std::string("a\0\xAC\x20", 4), u"a\u20AC"},
};

class CodePageRoundTrip : public testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageRoundTrip, BothDirections) {
    EXPECT_EQ(Decode(GetParam().codePage, GetParam().bytes), GetParam().text);
    // Starts as 1, so 0 afterwards shows that the conversion cleared it.
    BOOL usedDefault = 1;
    EXPECT_EQ(Encode(GetParam().codePage, GetParam().text, nullptr, &usedDefault), GetParam().bytes);
    EXPECT_EQ(usedDefault, 0);
}

// The name holds just the number, so a second row for the same code page would clash.
INSTANTIATE_TEST_SUITE_P(Cases, CodePageRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return "cp" + std::to_string(info.param.codePage); });

TEST(CodePage, UnmappableCharactersBecomeTheDefaultCharacter) {
    BOOL usedDefault = 0;
    EXPECT_EQ(Encode(1252, u"a\u4E2Db", nullptr, &usedDefault), "a?b");
    EXPECT_EQ(usedDefault, 1);
    EXPECT_EQ(Encode(1252, u"a\u4E2Db", "#", nullptr), "a#b");
    // A pair the code page lacks is one character, so one default character.
    EXPECT_EQ(Encode(932, u"<\U0001F600>"), "<?>");
    EXPECT_EQ(Encode(1252, std::u16string{u'x', char16_t(0xD800), u'y'}), "x?y");
}

TEST(CodePage, BytesThatFormNoCharacterBecomeReplacement) {
    // 20 cannot be a trail byte, so 81 alone is replaced and the space is read again as a
    // character.
    EXPECT_EQ(Decode(932, "\x81\x20" "a"), u"\uFFFD a");  // bad trail byte
    EXPECT_EQ(Decode(932, "a\x93"), u"a\uFFFD");           // lead byte at the end
    EXPECT_EQ(Decode(1200, std::string("a\0b", 3)), u"a\uFFFD");  // odd byte of UTF-16LE
    char16_t wide[4];
    EXPECT_EQ(MultiByteToWideChar(932, kMbErrInvalidChars, "a\x93", 2, wide, 4), 0);
}

TEST(CodePage, UnknownCodePageFails) {
    char16_t wide[4];
    char narrow[4];
    for (UINT cp : {1u, 2u, 54321u, 99999u}) {
        EXPECT_EQ(MultiByteToWideChar(cp, 0, "a", 1, wide, 4), 0) << cp;
        EXPECT_EQ(MultiByteToWideChar(cp, 0, "a", 1, nullptr, 0), 0) << cp;
        EXPECT_EQ(WideCharToMultiByte(cp, 0, u"a", 1, narrow, 4, nullptr, nullptr), 0) << cp;
    }
}

// ---- The calling contract, over each kind of converter ---------------------

const UINT kContractCodePages[] = {CP_UTF8, 1200, 1252, 932};

class Contract : public testing::TestWithParam<UINT> {};

TEST_P(Contract, MinusOneLengthConvertsAndCountsTheNul) {
    const UINT cp = GetParam();
    const std::u16string text = u"ab\u00A7";  // two bytes in 932, one in 1252
    std::string bytes = Encode(cp, text);
    // Encode was given an explicit length and so added no terminator; UTF-16 needs two zero bytes.
    bytes.append(cp == 1200 ? 2 : 1, '\0');

    const int units = MultiByteToWideChar(cp, 0, bytes.data(), -1, nullptr, 0);
    ASSERT_EQ(units, 4);
    char16_t wide[8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    ASSERT_EQ(MultiByteToWideChar(cp, 0, bytes.data(), -1, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"ab\u00A7\0", 4));

    const int needed = WideCharToMultiByte(cp, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // With the terminator this is 5 bytes in UTF-8 and 932, 8 in UTF-16LE and 4 in 1252.
    ASSERT_EQ(needed, static_cast<int>(bytes.size()));
    std::string narrow(bytes.size() + 4, kCanary);
    ASSERT_EQ(WideCharToMultiByte(cp, 0, text.c_str(), -1, &narrow[0], static_cast<int>(narrow.size()),
                                  nullptr, nullptr),
              needed);
    EXPECT_EQ(narrow.substr(0, bytes.size()), bytes);
}

TEST_P(Contract, TooSmallOutputFailsWithoutTouchingBeyondIt) {
    const UINT cp = GetParam();
    const std::u16string text = u"x\u00A7y\u00A7z";
    const std::string bytes = Encode(cp, text);
    const int units = static_cast<int>(text.size());
    const int size = static_cast<int>(bytes.size());

    // Starts at 1 because a room of 0 is the size query. What lands inside the room is not
    // checked, just the units after it.
    for (int room = 1; room < units; ++room) {
        std::vector<char16_t> wide(static_cast<size_t>(units) + 2, u'#');
        EXPECT_EQ(MultiByteToWideChar(cp, 0, bytes.data(), size, wide.data(), room), 0) << room;
        for (size_t k = static_cast<size_t>(room); k < wide.size(); ++k) EXPECT_EQ(wide[k], u'#') << room;
    }
    // In UTF-8 and 932 the text takes 7 bytes, so a room of 2 ends in the middle of the first
    // U+00A7.
    for (int room = 1; room < size; ++room) {
        std::string narrow(static_cast<size_t>(size) + 2, kCanary);
        EXPECT_EQ(WideCharToMultiByte(cp, 0, text.data(), units, &narrow[0], room, nullptr, nullptr), 0)
            << room;
        for (size_t k = static_cast<size_t>(room); k < narrow.size(); ++k) EXPECT_EQ(narrow[k], kCanary);
    }
}

TEST_P(Contract, BadArgumentsFail) {
    const UINT cp = GetParam();
    char16_t wide[4];
    char narrow[4];
    // A length of -1 stands for NUL-terminated input, but -2 and -3 are errors, and so is 0. A
    // null output is refused because the room is not 0.
    EXPECT_EQ(MultiByteToWideChar(cp, 0, nullptr, 2, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(cp, 0, "ab", 0, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(cp, 0, "ab", -2, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(cp, 0, "ab", 2, wide, -1), 0);
    EXPECT_EQ(MultiByteToWideChar(cp, 0, "ab", 2, nullptr, 4), 0);
    EXPECT_EQ(WideCharToMultiByte(cp, 0, nullptr, 2, narrow, 4, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(cp, 0, u"ab", 0, narrow, 4, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(cp, 0, u"ab", -3, narrow, 4, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(cp, 0, u"ab", 2, nullptr, 4, nullptr, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(CodePages, Contract, testing::ValuesIn(kContractCodePages),
                         [](const auto& info) { return "cp" + std::to_string(info.param); });

// The counting pass and the writing pass are separate loops: they must agree
// on every input, well-formed or not, and an output one short must fail.
TEST(CodePage, SizeQueryMatchesConversionOnNoisyInput) {
    uint32_t state = 12345;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (int round = 0; round < 300; ++round) {
        std::string bytes(1 + next() % 40, '\0');
        // Odd rounds use whole bytes. Even rounds keep the bits of 0x87, giving 00 to 07 and 80 to
        // 87, so ASCII, UTF-8 continuation bytes and 932 lead bytes mix closely.
        for (char& b : bytes) b = static_cast<char>(next() >> 24 & (round % 2 ? 0xFF : 0x87));
        std::u16string units(1 + next() % 40, u'\0');
        // 2048 of the 65536 values are surrogates, so unpaired ones can turn up.
        for (char16_t& u : units) u = static_cast<char16_t>(next() >> 16);
        for (UINT cp : {CP_UTF8, 932u}) {
            const int n = static_cast<int>(bytes.size());
            const int need = MultiByteToWideChar(cp, 0, bytes.data(), n, nullptr, 0);
            ASSERT_GT(need, 0);
            std::vector<char16_t> wide(static_cast<size_t>(need));
            EXPECT_EQ(MultiByteToWideChar(cp, 0, bytes.data(), n, wide.data(), need), need);
            // With need at 1, need - 1 would be 0 and ask for the size instead of failing.
            if (need > 1) {
                EXPECT_EQ(MultiByteToWideChar(cp, 0, bytes.data(), n, wide.data(), need - 1), 0);
            }

            const int m = static_cast<int>(units.size());
            const int size = WideCharToMultiByte(cp, 0, units.data(), m, nullptr, 0, nullptr, nullptr);
            ASSERT_GT(size, 0);
            std::string narrow(static_cast<size_t>(size), '\0');
            EXPECT_EQ(WideCharToMultiByte(cp, 0, units.data(), m, &narrow[0], size, nullptr, nullptr), size);
            if (size > 1) {
                EXPECT_EQ(WideCharToMultiByte(cp, 0, units.data(), m, &narrow[0], size - 1, nullptr, nullptr),
                          0);
            }
        }
    }
}

}  // namespace
