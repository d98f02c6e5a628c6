#include "text_format.h"

#include <cstdint>
#include <cstring>

namespace tqcli {
namespace {

constexpr uint64_t kLowBits = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;

// Whether any of the eight bytes of `word` is `byte`.
inline bool HasByte(uint64_t word, unsigned char byte) {
    uint64_t x = word ^ (kLowBits * byte);
    return ((x - kLowBits) & ~x & kHighBits) != 0;
}

// Eight bytes at a time: the delimiter, a double quote, CR or LF.
bool NeedsQuotes(std::string_view text, char delimiter) {
    auto special = [delimiter](char c) { return c == delimiter || c == '"' || c == '\r' || c == '\n'; };
    unsigned char d = static_cast<unsigned char>(delimiter);
    const char* p = text.data();
    size_t left = text.size();
    for (; left >= 8; p += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (HasByte(word, d) || HasByte(word, '"') || HasByte(word, '\r') || HasByte(word, '\n')) return true;
    }
    for (; left > 0; ++p, --left) {
        if (special(*p)) return true;
    }
    return false;
}

}  // namespace

bool AppendNumber(TextSink& out, double value) {
    char* end = WriteNumber(out.Room(kNumberRoom), value);
    if (!end) return false;
    out.Advance(end);
    return true;
}

void AppendInteger(TextSink& out, int64_t value) { out.Advance(WriteInteger(out.Room(kNumberRoom), value)); }

void AppendDelimitedField(TextSink& out, std::string_view text, char delimiter) {
    if (!NeedsQuotes(text, delimiter)) {
        out.Put(text);
        return;
    }
    char* p = out.Room(2 * text.size() + 2);
    *p++ = '"';
    for (char c : text) {
        if (c == '"') *p++ = '"';
        *p++ = c;
    }
    *p++ = '"';
    out.Advance(p);
}

bool AppendPlainAsciiField(TextSink& out, std::string_view text, char delimiter) {
    const char* from = text.data();
    size_t size = text.size();
    char* to = out.Room(size);
    const uint64_t delimiters = kLowBits * static_cast<unsigned char>(delimiter);
    const uint64_t quotes = kLowBits * static_cast<unsigned char>('"');
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, from + i, sizeof word);
        // A high bit where a byte is non-ASCII, the delimiter, a quote or below 0x0E.
        uint64_t d = word ^ delimiters;
        uint64_t q = word ^ quotes;
        uint64_t marks = word | ((d - kLowBits) & ~d) | ((q - kLowBits) & ~q) | ((word - kLowBits * 0x0E) & ~word);
        if (marks & kHighBits) return false;
        std::memcpy(to + i, &word, sizeof word);
    }
    for (; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(from[i]);
        if (c >= 0x80 || c < 0x0E || c == '"' || c == static_cast<unsigned char>(delimiter)) return false;
        to[i] = static_cast<char>(c);
    }
    out.Advance(to + size);
    return true;
}

size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length;
    uint32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return length;
}

bool IsValidUtf8(std::string_view text) {
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        // Runs of ASCII eight bytes at a time.
        uint64_t word;
        if (end - p >= 8 && (std::memcpy(&word, p, sizeof word), (word & kHighBits) == 0)) {
            p += 8;
            continue;
        }
        unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        // The leads whose sequences have no overlong, surrogate or too large
        // forms, checked here; the others through Utf8SequenceLength.
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (end - p < 2 || !continuation(p[1])) return false;
            p += 2;
            continue;
        }
        if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            if (end - p < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
            p += 3;
            continue;
        }
        size_t n = Utf8SequenceLength(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)));
        if (n == 0) return false;
        p += n;
    }
    return true;
}

void AppendJsonString(TextSink& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    // At most six bytes for one: a control character as \u00XX.
    char* p = out.Room(6 * text.size() + 2);
    *p++ = '"';
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            *p++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            size_t n = Utf8SequenceLength(text.substr(i));
            if (n == 0) {
                std::memcpy(p, "\xEF\xBF\xBD", 3);
                p += 3;
                ++i;
            } else {
                std::memcpy(p, text.data() + i, n);
                p += n;
                i += n;
            }
            continue;
        }
        *p++ = '\\';
        switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        case '\b': *p++ = 'b'; break;
        case '\f': *p++ = 'f'; break;
        default:
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = kHex[c >> 4];
            *p++ = kHex[c & 15];
            break;
        }
        ++i;
    }
    *p++ = '"';
    out.Advance(p);
}

}  // namespace tqcli
