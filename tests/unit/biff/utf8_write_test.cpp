// The one writer of UTF-8 from record text (platform/utf8_write.h): texts
// that end right at the end of readable memory, outputs that end right at the
// end of writable memory, texts in pieces, surrogates and NULs. The writers
// load a word at a time and may take a short tail as one word: only where the
// caller says the bytes are there, and never storing at or past the room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff/utf8_text.h"
#include "biff/utf8_write.h"
#include "support/guarded_bytes.h"

using tq::Nul;
using tq::TextState;
using tqtest::GuardedBytes;

namespace {

std::string Utf16Bytes(const std::u16string& text) {
    std::string bytes;
    for (char16_t u : text) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

// ASCII of `n` characters, with "é" in place of the character at `accent`
// (none when it is n or more): the source and the UTF-8 it must give.
struct Sample {
    std::string latin1, utf16, utf8;
    size_t units = 0;
};

Sample MakeSample(size_t n, size_t accent) {
    Sample s;
    std::u16string wide;
    for (size_t i = 0; i < n; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        if (i == accent) {
            s.latin1.push_back('\xE9');
            wide.push_back(u'\u00E9');
            s.utf8 += "\xC3\xA9";
        } else {
            s.latin1.push_back(c);
            wide.push_back(static_cast<char16_t>(c));
            s.utf8.push_back(c);
        }
    }
    s.utf16 = Utf16Bytes(wide);
    s.units = n;
    return s;
}

std::vector<Sample> Samples() {
    std::vector<Sample> samples;
    for (size_t n = 0; n <= 24; ++n) {
        for (size_t accent : {n, size_t{0}, n / 2, n == 0 ? size_t{0} : n - 1}) samples.push_back(MakeSample(n, accent));
    }
    return samples;
}

std::string ConvertLatin1(const char* src, size_t n, size_t readable, char* out, size_t room) {
    TextState state;
    return std::string(out, tq::PutLatin1(src, n, readable, out, room, state));
}

std::string ConvertUtf16(const char* src, size_t units, size_t readable, char* out, size_t room) {
    TextState state;
    size_t n = tq::PutUtf16(src, units, readable, out, room, state);
    n += tq::FinishUtf16(out + n, room - n, state);
    return std::string(out, n);
}

}  // namespace

TEST(TextWriters, ReadNothingPastWhatTheCallerSaysIsThere) {
    char out[3 * 24 + 8];
    for (const Sample& s : Samples()) {
        SCOPED_TRACE("text " + s.utf8);
        // The text ends where readable memory does.
        const GuardedBytes latin1(s.latin1), utf16(s.utf16);
        EXPECT_EQ(ConvertLatin1(latin1.data(), s.units, s.latin1.size(), out, sizeof out), s.utf8);
        EXPECT_EQ(ConvertUtf16(utf16.data(), s.units, s.utf16.size(), out, sizeof out), s.utf8);
        // More of the record follows the text (a short tail is one word), up
        // to where memory ends.
        for (size_t more = 1; more <= 8; ++more) {
            const GuardedBytes latin1More(s.latin1 + std::string(more, 'z'));
            const GuardedBytes utf16More(s.utf16 + std::string(more, 'z'));
            EXPECT_EQ(ConvertLatin1(latin1More.data(), s.units, s.latin1.size() + more, out, sizeof out), s.utf8);
            EXPECT_EQ(ConvertUtf16(utf16More.data(), s.units, s.utf16.size() + more, out, sizeof out), s.utf8);
        }
    }
}

TEST(TextWriters, StoreNothingAtOrPastTheirRoom) {
    for (const Sample& s : Samples()) {
        SCOPED_TRACE("text " + s.utf8);
        // The source has room for whole-word tails; the output room is the
        // text's own size, ending where writable memory does.
        const std::string latin1 = s.latin1 + std::string(8, 'z');
        const std::string utf16 = s.utf16 + std::string(8, 'z');
        GuardedBytes out(s.utf8.size());
        EXPECT_EQ(ConvertLatin1(latin1.data(), s.units, latin1.size(), out.data(), out.size()), s.utf8);
        EXPECT_EQ(ConvertUtf16(utf16.data(), s.units, utf16.size(), out.data(), out.size()), s.utf8);
        // One byte less: the characters that fit, whole.
        if (s.utf8.empty()) continue;
        GuardedBytes shorter(s.utf8.size() - 1);
        TextState state;
        const size_t n = tq::PutUtf16(utf16.data(), s.units, utf16.size(), shorter.data(), shorter.size(), state);
        EXPECT_TRUE(state.full);
        const size_t whole = s.utf8.size() - (static_cast<uint8_t>(s.utf8.back()) >= 0x80 ? 2 : 1);
        EXPECT_EQ(std::string(shorter.data(), n), s.utf8.substr(0, whole));
        state = TextState{};
        const size_t m = tq::PutLatin1(latin1.data(), s.units, latin1.size(), shorter.data(), shorter.size(), state);
        EXPECT_TRUE(state.full);
        EXPECT_EQ(std::string(shorter.data(), m), s.utf8.substr(0, whole));
    }
}

TEST(TextWriters, TransferBufferWritersLeaveTheRestOfTheBuffer) {
    for (const Sample& s : Samples()) {
        SCOPED_TRACE("text " + s.utf8);
        // The record goes on after the text, as a LABEL's does.
        const std::string latin1 = s.latin1 + "zzzzzzzz";
        const std::string utf16 = s.utf16 + "zzzzzzzz";
        for (size_t cap : {s.utf8.size(), s.utf8.size() + 1, size_t{64}}) {
            std::string buffer(80, '#');
            size_t n = tq::WriteLatin1(&buffer[0], cap, latin1.data(), s.units);
            EXPECT_EQ(buffer.substr(0, n), s.utf8.substr(0, n));
            EXPECT_EQ(buffer.substr(n), std::string(80 - n, '#')) << "cap " << cap;
            buffer.assign(80, '#');
            n = tq::WriteUtf16LE(&buffer[0], cap, utf16.data(), s.units);
            EXPECT_EQ(buffer.substr(0, n), s.utf8.substr(0, n));
            EXPECT_EQ(buffer.substr(n), std::string(80 - n, '#')) << "cap " << cap;
        }
    }
}

TEST(TextWriters, PiecesSurrogatesAndNuls) {
    struct Case {
        const char* what;
        std::u16string text;
        size_t cut;     // where the second piece starts
        Nul nul;
        std::string utf8;
        bool invalid;
    };
    const std::u16string pair = u"\U0001F600";  // D83D DE00
    const char16_t high = pair[0], low = pair[1];
    const Case cases[] = {
        {"a pair split between pieces joins", u"a" + pair + u"b", 2, Nul::kEndsText, "a\xF0\x9F\x98\x80" "b", false},
        {"a high half before another character", std::u16string{u'a', high, u'b'}, 3, Nul::kEndsText,
         "a\xEF\xBF\xBD" "b", true},
        {"a lone low half", std::u16string{u'a', low, u'b'}, 1, Nul::kEndsText, "a\xEF\xBF\xBD" "b", true},
        {"a high half that ends the text", std::u16string{u'a', u'b', high}, 3, Nul::kEndsText, "ab\xEF\xBF\xBD",
         true},
        {"a NUL ends a text for the host", std::u16string{u'a', u'b', 0, u'c'}, 1, Nul::kEndsText, "ab", false},
        {"a high half before the NUL", std::u16string{u'a', high, 0, u'c'}, 2, Nul::kEndsText, "a\xEF\xBF\xBD",
         true},
        {"a NUL as a character", std::u16string{u'a', 0, u'c'}, 1, Nul::kIsCharacter, std::string("a\0c", 3),
         false},
        {"every width", u"a\u00E9\u20AC" + pair, 4, Nul::kEndsText, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Record bodies give no alignment: the units start at an odd address.
        const std::string bytes = "-" + Utf16Bytes(c.text);
        const char* units = bytes.data() + 1;
        char out[64];
        TextState state;
        size_t n = 0;
        for (const auto& [from, to] : {std::pair<size_t, size_t>{0, c.cut}, {c.cut, c.text.size()}}) {
            const char* at = units + 2 * from;
            const size_t count = to - from, readable = bytes.size() - 1 - 2 * from;
            n += c.nul == Nul::kEndsText
                     ? tq::PutUtf16(at, count, readable, out + n, sizeof out - n, state)
                     : tq::PutUtf16<Nul::kIsCharacter>(at, count, readable, out + n, sizeof out - n, state);
        }
        n += tq::FinishUtf16(out + n, sizeof out - n, state);
        EXPECT_EQ(std::string(out, n), c.utf8);
        EXPECT_EQ(state.invalid, c.invalid);
        // Counting gives the length of what writing gives.
        TextState counting;
        size_t counted = c.nul == Nul::kEndsText
                             ? tq::PutUtf16<Nul::kEndsText, false>(units, c.text.size(), 2 * c.text.size(), nullptr,
                                                                   0, counting)
                             : tq::PutUtf16<Nul::kIsCharacter, false>(units, c.text.size(), 2 * c.text.size(),
                                                                      nullptr, 0, counting);
        counted += tq::FinishUtf16<false>(nullptr, 0, counting);
        EXPECT_EQ(counted, c.utf8.size());
    }
}

TEST(TextWriters, AppendedPiecesKeepEveryCharacter) {
    // A high half that ends one piece before a character that is no low half
    // starts the next: both the replacement and that character are kept,
    // however short the next piece.
    const std::u16string pair = u"\U0001F600";
    struct Case {
        const char* what;
        std::u16string first, second;
        std::string utf8;
    };
    const Case cases[] = {
        {"a lone high half, then one unit", std::u16string{u'a', pair[0]}, u"b", "a\xEF\xBF\xBD" "b"},
        {"a lone high half, then a 3-byte character", std::u16string{pair[0]}, u"\u20AC", "\xEF\xBF\xBD\xE2\x82\xAC"},
        {"a pair split", std::u16string{u'a', pair[0]}, std::u16string{pair[1]}, "a\xF0\x9F\x98\x80"},
        {"a lone high half at the end", u"ab", std::u16string{pair[0]}, "ab\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string first = Utf16Bytes(c.first), second = Utf16Bytes(c.second);
        std::string text;
        uint32_t high = 0;
        tq::AppendUtf16LE(text, first.data(), c.first.size(), high);
        tq::AppendUtf16LE(text, second.data(), c.second.size(), high);
        tq::FlushUtf16(text, high);
        EXPECT_EQ(text, c.utf8);
    }
    std::string latin1;
    tq::AppendLatin1(latin1, "\xE9\xE9\xE9", 3);
    EXPECT_EQ(latin1, "\xC3\xA9\xC3\xA9\xC3\xA9");
}
