/*
 * Writes numbers, delimited fields and JSON strings straight into a TextSink. Output that is built
 * byte by byte first reserves its worst-case size with Room, then goes through the raw pointer,
 * and Advance commits the end; the loops check no bounds, so the reservation must cover the
 * longest result. Utf8SequenceLength decides what counts as well-formed UTF-8, both for
 * IsValidUtf8 and for AppendJsonString. Nothing here calls Boundary, so marking the end of a row
 * or record stays with the caller.
 */
#include "text_format.h"

#include <cstdint>
#include <cstring>

namespace tqcli {
namespace {

bool NeedsQuotes(std::string_view text, char delimiter) {
    for (char c : text) {
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
    }
    return false;
}

}  // namespace

bool AppendNumber(TextSink& out, double value) {
    char* end = WriteNumber(out.Room(kNumberRoom), value);
    // Room does not move the sink's position, so returning before Advance leaves the sink's text
    // as it was.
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
    // Worst case is a text made of quotes only: two bytes for each, plus the enclosing pair. For
    // a"b this reserves 8 bytes and writes 6.
    char* p = out.Room(2 * text.size() + 2);
    *p++ = '"';
    for (char c : text) {
        if (c == '"') *p++ = '"';
        *p++ = c;
    }
    *p++ = '"';
    out.Advance(p);
}

size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length;
    uint32_t cp;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, so excluding them here means a two-byte
    // sequence needs no range check below.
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
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, an overlong form, and ED
    // A0 80 to the surrogate 0xD800.
    if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return length;
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t n = Utf8SequenceLength(text.substr(i));
        if (n == 0) return false;
        i += n;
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
            // Skipping a single byte lets a valid sequence that follows directly survive. The
            // three-byte replacement stays within the six reserved for that byte.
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
