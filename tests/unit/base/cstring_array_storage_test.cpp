// TQ_CStringArray keeps its strings in chunks of its own: replacing, copying,
// emptying and refilling must behave as if every string were separate, with
// strings spread over many chunks, empty ones, and ones larger than a chunk.
// Run in the sanitizer build, a string read from a freed chunk fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tarquell/TQ_CArray.h"

namespace {

std::string Text(int i) { return "string " + std::to_string(i) + std::string(static_cast<size_t>(i % 23), 'x'); }

// Enough strings of some twenty bytes to fill several chunks.
constexpr int kMany = 20000;

void Fill(TQ_CStringArray& a, int count, int salt = 0) {
    for (int i = 0; i < count; ++i) {
        const std::string s = Text(i + salt);
        a.SetAtGrow(i, s.data(), static_cast<int>(s.size()));
    }
}

std::string At(const TQ_CStringArray& a, int i) {
    int n = -1;
    const char* s = a.GetText(i, &n);
    EXPECT_EQ(s[n], '\0') << i;
    return std::string(s, static_cast<size_t>(n));
}

void ExpectFilled(const TQ_CStringArray& a, int count, int salt = 0) {
    ASSERT_EQ(a.GetSize(), count);
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        int n = -1;
        const char* s = a.GetText(i, &n);
        const std::string expected = Text(i + salt);
        if (n != static_cast<int>(expected.size()) || std::memcmp(s, expected.data(), expected.size() + 1) != 0) {
            ADD_FAILURE() << "string " << i << ": " << std::string(s, static_cast<size_t>(n));
            if (++wrong == 5) return;
        }
    }
}

}  // namespace

// Every way of replacing strings: a whole table stored again in order (its
// old chunks empty one by one), backwards, and one slot over and over.
TEST(CStringArrayStorage, ReplacedStringsReadBackAndOthersStayInPlace) {
    TQ_CStringArray a;
    Fill(a, kMany);
    const char* kept = a.GetText(kMany - 1);
    for (int i = 0; i < kMany - 1; ++i) {
        const std::string s = Text(i + 7);
        a.SetAtGrow(i, TQ_CString(s.c_str()));
    }
    EXPECT_EQ(a.GetText(kMany - 1), kept);  // texts never move for other stores
    a.SetAtGrow(kMany - 1, Text(kMany - 1 + 7).c_str(), static_cast<int>(Text(kMany - 1 + 7).size()));
    ExpectFilled(a, kMany, 7);
    for (int i = kMany - 1; i >= 0; --i) {
        const std::string s = Text(i + 3);
        a.SetAtGrow(i, s.data(), static_cast<int>(s.size()));
    }
    ExpectFilled(a, kMany, 3);
    for (int round = 0; round < 100000; ++round) a.SetAtGrow(5, "string 5", round % 9);
    EXPECT_EQ(At(a, 5), std::string("string 5").substr(0, 99999 % 9));
    EXPECT_EQ(At(a, 4), Text(7));
    // A slot's own text as the source of its replacement.
    int n = 0;
    const char* own = a.GetText(9, &n);
    a.SetAtGrow(9, own + 1, n - 1);
    EXPECT_EQ(At(a, 9), Text(12).substr(1));
}

TEST(CStringArrayStorage, CopiesOwnTheirStrings) {
    TQ_CStringArray a;
    Fill(a, kMany);
    TQ_CStringArray b(a);
    TQ_CStringArray c;
    Fill(c, 10, 1);
    c = a;
    Fill(a, kMany, 5);
    a.RemoveAll();
    ExpectFilled(b, kMany);
    ExpectFilled(c, kMany);
    const TQ_CStringArray& alias = b;
    b = alias;
    ExpectFilled(b, kMany);
    const TQ_CStringArray empty;
    c = empty;
    EXPECT_EQ(c.GetSize(), 0);
}

TEST(CStringArrayStorage, RemoveAllThenFillAgain) {
    TQ_CStringArray a;
    for (int round = 0; round < 2; ++round) {
        Fill(a, kMany, round);
        ExpectFilled(a, kMany, round);
        a.RemoveAll();
        EXPECT_EQ(a.GetSize(), 0);
        EXPECT_STREQ(a.GetText(0), "");
    }
    TQ_CString s("after");
    a.Add(s);
    EXPECT_STREQ(a.GetAt(0), "after");
}

// Empty strings take room of their own too, and a string larger than any
// chunk gets one for itself, between strings in ordinary chunks.
TEST(CStringArrayStorage, EmptyAndOversizedStrings) {
    TQ_CStringArray a;
    const std::string big(3 << 20, 'b');
    a.SetAtGrow(0, "", 0);
    a.SetAtGrow(1, nullptr, 5);
    a.SetAtGrow(2, big.data(), static_cast<int>(big.size()));
    a.SetAtGrow(3, "after", 5);
    a.SetAtGrow(4, "x", -1);
    for (int i : {0, 1, 4}) {
        int n = -1;
        const char* s = a.GetText(i, &n);
        EXPECT_EQ(n, 0) << i;
        EXPECT_STREQ(s, "") << i;
        EXPECT_STREQ(a.GetAt(i), "") << i;
    }
    EXPECT_EQ(At(a, 2), big);
    EXPECT_EQ(At(a, 3), "after");
    TQ_CStringArray copy(a);
    a.SetAtGrow(2, "small", 5);
    EXPECT_EQ(At(a, 2), "small");
    EXPECT_EQ(At(copy, 2), big);
    EXPECT_EQ(At(a, 3), "after");
}

// Text written straight into the array is stored once, only while nothing
// else happened to the array since it was prepared, and only if it fits.
TEST(CStringArrayStorage, PreparedText) {
    TQ_CStringArray a;
    EXPECT_FALSE(a.StorePreparedText(0, 0));
    char* room = a.PrepareText(8);
    std::memcpy(room, "prepared", 8);
    EXPECT_TRUE(a.StorePreparedText(12, 8));
    EXPECT_EQ(a.GetSize(), 13);
    EXPECT_EQ(At(a, 12), "prepared");
    EXPECT_FALSE(a.StorePreparedText(12, 0));  // stored already

    struct {
        const char* name;
        int index;
        int length;
        bool between;  // another store after PrepareText
    } refused[] = {{"too long", 0, 5, false}, {"negative index", -1, 2, false}, {"negative length", 0, -1, false},
                   {"another store in between", 0, 2, true}};
    for (const auto& c : refused) {
        std::memcpy(a.PrepareText(4), "abcd", 4);
        if (c.between) a.SetAtGrow(1, "other", 5);
        EXPECT_FALSE(a.StorePreparedText(c.index, c.length)) << c.name;
        EXPECT_EQ(At(a, 0), "") << c.name;
        EXPECT_EQ(At(a, 12), "prepared") << c.name;
    }
    // Replacing, and a reservation that grows the slots on the way.
    std::memcpy(a.PrepareText(300), "again", 5);
    a.SetSize(500, -1);
    EXPECT_TRUE(a.StorePreparedText(12, 5));
    EXPECT_EQ(At(a, 12), "again");
    std::memcpy(a.PrepareText(3), "end", 3);
    EXPECT_TRUE(a.StorePreparedText(1000, 3));
    EXPECT_EQ(At(a, 1000), "end");
    EXPECT_EQ(At(a, 1), "other");
}
