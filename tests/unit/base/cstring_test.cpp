/*
 * Pins down how TQ_CString treats null, negative lengths, embedded zero bytes and its own text as
 * a source, and how Format copes with a poor length estimate. Strings are compared either as C
 * text, which stops at the first zero, or through Bytes, which goes by the stored length. The
 * format tests first check EstimateFormatLength as a number, at times smaller than the real text,
 * then run Format on such arguments to show that the text still comes out whole.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "base/format_estimate.h"
#include "tarquell/TQ_CString.h"

namespace {

// Goes by GetLength, so a, zero, b compares as three bytes where a C comparison would see one. A
// default string converts to null, from which std::string can't be built, so it counts as empty
// here.
std::string Bytes(const TQ_CString& s) {
    const char* p = s;
    return p != nullptr ? std::string(p, static_cast<size_t>(s.GetLength())) : std::string();
}

int64_t Estimate(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int64_t n = tq::EstimateFormatLength(format, arguments);
    va_end(arguments);
    return n;
}

// Kept out of the compiler's sight so that it does not warn about the null.
const char* volatile g_nullText = nullptr;

const char kWithZeros[] = {'a', '\0', 'b', 'c', '\0'};

}  // namespace

TEST(CString, DefaultIsNullAndItsCopyIsAllocatedEmpty) {
    TQ_CString none;
    EXPECT_EQ(static_cast<const char*>(none), nullptr);
    EXPECT_EQ(none.GetLength(), 0);
    for (int i : {-1, 0, 1, 100}) EXPECT_EQ(none.GetAt(i), '\0');
    // A copy does not inherit the null: it has a buffer holding just the terminator, so a pointer
    // test tells the two apart although both lengths are 0.
    TQ_CString copy(none);
    ASSERT_NE(static_cast<const char*>(copy), nullptr);
    EXPECT_STREQ(copy, "");
    EXPECT_EQ(copy.GetLength(), 0);
}

TEST(CString, NullTextAndNegativeLengthAreEmpty) {
    TQ_CString fromNull(static_cast<const char*>(nullptr));
    EXPECT_STREQ(fromNull, "");
    TQ_CString negative("abc", -5);
    EXPECT_STREQ(negative, "");
    EXPECT_EQ(negative.GetLength(), 0);
    TQ_CString nullBytes(nullptr, 7);
    EXPECT_EQ(nullBytes.GetLength(), 0);
    TQ_CString s("x");
    s = static_cast<const char*>(nullptr);
    EXPECT_STREQ(s, "");
    s = static_cast<const TQ_CString*>(nullptr);
    EXPECT_STREQ(s, "");
    s += static_cast<const char*>(nullptr);
    s += static_cast<const TQ_CString*>(nullptr);
    EXPECT_STREQ(s, "");
}

TEST(CString, EmbeddedZerosSurviveByLengthOperations) {
    TQ_CString raw(kWithZeros, 5);
    EXPECT_EQ(raw.GetLength(), 5);
    TQ_CString copy(raw);
    EXPECT_EQ(Bytes(copy), std::string(kWithZeros, 5));
    TQ_CString assigned("zz");
    assigned = raw;
    EXPECT_EQ(Bytes(assigned), std::string(kWithZeros, 5));
    assigned = &raw;
    EXPECT_EQ(Bytes(assigned), std::string(kWithZeros, 5));
    TQ_CString joined("<");
    joined += raw;
    EXPECT_EQ(Bytes(joined), std::string("<") + std::string(kWithZeros, 5));
    // Text views stop at the first zero byte.
    EXPECT_EQ(raw.GetAt(0), 'a');
    EXPECT_EQ(raw.GetAt(2), '\0');
    TQ_CString text(static_cast<const char*>(raw));
    EXPECT_EQ(text.GetLength(), 1);
    // Appending plain text takes the left side as text too: of the five bytes a, zero, b, c, zero
    // just a is kept, giving a! with length 2.
    raw += "!";
    EXPECT_EQ(Bytes(raw), "a!");
    EXPECT_EQ(raw.GetLength(), 2);
}

TEST(CString, SelfAssignmentAndOwnTextKeepContent) {
    TQ_CString s("hello");
    TQ_CString& alias = s;
    s = alias;
    EXPECT_STREQ(s, "hello");
    s = &s;
    EXPECT_STREQ(s, "hello");
    s = static_cast<const char*>(s);
    EXPECT_STREQ(s, "hello");
    // The source lies in the buffer being replaced, so it must be read before that buffer is
    // released or overwritten.
    s = static_cast<const char*>(s) + 2;  // text inside the own buffer
    EXPECT_STREQ(s, "llo");
    EXPECT_EQ(s.GetLength(), 3);
}

TEST(CString, SelfAppendDoubles) {
    TQ_CString s("ab");
    s += s;
    EXPECT_STREQ(s, "abab");
    s += &s;
    EXPECT_STREQ(s, "abababab");
    // The length goes 2, 4, 8, 16. This source is a bare pointer into the buffer that must grow,
    // so the old text has to outlive the growth.
    s += static_cast<const char*>(s);
    EXPECT_EQ(s.GetLength(), 16);
    TQ_CString raw(kWithZeros, 3);
    raw += raw;
    EXPECT_EQ(Bytes(raw), std::string(kWithZeros, 3) + std::string(kWithZeros, 3));
}

TEST(CString, AppendingEmptyLeavesAnAllocatedBuffer) {
    TQ_CString a;
    a += TQ_CString();
    ASSERT_NE(static_cast<const char*>(a), nullptr);
    EXPECT_EQ(a.GetLength(), 0);
    TQ_CString b;
    b += "";
    ASSERT_NE(static_cast<const char*>(b), nullptr);
    TQ_CString c("abc");
    c += TQ_CString("");
    EXPECT_STREQ(c, "abc");
    c += "de";
    EXPECT_EQ(c.GetLength(), 5);
}

TEST(CString, GetAtBounds) {
    TQ_CString s("abc");
    EXPECT_EQ(s.GetAt(-1), '\0');
    EXPECT_EQ(s.GetAt(0), 'a');
    EXPECT_EQ(s.GetAt(2), 'c');
    EXPECT_EQ(s.GetAt(3), '\0');
    EXPECT_EQ(s.GetAt(1 << 30), '\0');
}

TEST(CStringFormat, Basics) {
    TQ_CString s;
    s.Format("abc");
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(s.GetLength(), 3);
    s.Format("%s", "");
    EXPECT_STREQ(s, "");
    EXPECT_EQ(s.GetLength(), 0);
    s.Format("%d", 42);
    EXPECT_STREQ(s, "42");
    EXPECT_EQ(s.GetLength(), 2);
    s.Format("%5.2f|%-4d|%c%%", 3.14159, 7, 'x');
    EXPECT_STREQ(s, " 3.14|7   |x%");
}

TEST(CStringFormat, EstimatesFollowTheWalk) {
    struct Case {
        const char* name;
        int64_t estimate;
        int64_t expected;
    };
    // The figures are not exact lengths: %d with 42 counts 32, and %10.3s counts 3 though it
    // prints ten characters. In the last two rows the %s shows that the walk stepped over the
    // whole wide argument before it: 32 + 10 = 42 and 128 + 3 = 131.
    const Case cases[] = {
        {"literal", Estimate("abc"), 3},
        {"empty", Estimate(""), 0},
        {"percent pair", Estimate("a%%b"), 3},
        {"integer", Estimate("%d", 42), 32},
        {"float", Estimate("%5.2f", 1.0), 128},
        {"star width", Estimate("%-*d", 40, 1), 40},
        {"hash", Estimate("%#x", 255), 34},
        {"string precision", Estimate("%10.3s", "abcdef"), 3},
        {"string width", Estimate("%10s", "abc"), 10},
        {"null string", Estimate("%s", g_nullText), 1},
        {"char", Estimate("%c", 'x'), 2},
        {"wide text", Estimate("%ls", L"abcd"), 1},  // 16-bit units of a 32-bit text
        {"big width", Estimate("%100.50d", 1), 150},
        {"float width", Estimate("%100.40e", 1.0), 140},
        {"upper E", Estimate("%E", 1.0), 0},
        {"trailing percent", Estimate("ab%"), 2},
        {"unfinished", Estimate("ab%5.2"), 2},
        {"long long keeps the walk", Estimate("%lld%s", 1LL << 40, "abcdefghij"), 42},
        {"long double keeps the walk", Estimate("%Lf%s", 1.0L, "abc"), 131},
    };
    for (const Case& c : cases) EXPECT_EQ(c.estimate, c.expected) << c.name;
    EXPECT_EQ(tq::EstimateFormatLength(nullptr, nullptr), 0);
}

TEST(CStringFormat, ShortEstimatesStillGiveTheWholeText) {
    // 1, 300 zeros and .000000 make 308 characters, well beyond the 128 counted for a float. The
    // digits of the double 1e300 are not all zeros after the 1, so below just the length and the
    // first four characters are compared.
    const std::string huge(std::string("1") + std::string(300, '0') + ".000000");
    struct Case {
        const char* name;
        TQ_CString got;
        std::string expected;
    };
    TQ_CString nullText, upperE, bigF, widthOverPrecision, negativePrecision;
    nullText.Format("%s", g_nullText);
    upperE.Format("%E", 12345.678);
    bigF.Format("%f", 1e300);
    widthOverPrecision.Format("%10.3s|", "abcdef");
    negativePrecision.Format("%.*s", -1, "abcdef");
    EXPECT_STREQ(nullText, "(null)");
    EXPECT_STREQ(upperE, "1.234568E+04");
    EXPECT_EQ(bigF.GetLength(), static_cast<int>(huge.size()));
    EXPECT_EQ(std::string(bigF).substr(0, 4), "1000");
    EXPECT_STREQ(widthOverPrecision, "       abc|");
    EXPECT_STREQ(negativePrecision, "abcdef");
}

TEST(CStringFormat, OwnTextAsArgumentFormatsPreviousContent) {
    TQ_CString s("abc");
    // Both arguments point into the string's own buffer, so the new text has to be complete before
    // the old one goes: 3 + 3 + 3 = 9 characters.
    s.Format("[%s|%s]", static_cast<const char*>(s), static_cast<const char*>(s));
    EXPECT_STREQ(s, "[abc|abc]");
    EXPECT_EQ(s.GetLength(), 9);
}

TEST(CStringFormat, ZeroCharacterEndsTheText) {
    TQ_CString s;
    s.Format("a%cb", 0);
    EXPECT_EQ(s.GetLength(), 1);
}
