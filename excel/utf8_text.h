// UTF-8 out of the two character forms BIFF8 stores: 8-bit "compressed"
// characters (the low bytes of UTF-16 units whose high byte is zero, i.e.
// Latin-1) and UTF-16LE. Written here rather than through the code-page layer
// because these paths run per string and per cell and must not allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tq {

// Writes the UTF-8 form of a code point; returns its length (1 to 4).
inline size_t EncodeUtf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

constexpr uint32_t kReplacementChar = 0xFFFD;

inline uint32_t Utf16Unit(const char* at) {
    return static_cast<uint8_t>(at[0]) | (static_cast<uint32_t>(static_cast<uint8_t>(at[1])) << 8);
}

inline void AppendLatin1(std::string& out, const char* src, size_t n) {
    size_t i = 0;
    while (i < n) {
        // ASCII runs go over in one append.
        size_t run = i;
        while (run < n && static_cast<uint8_t>(src[run]) < 0x80) ++run;
        out.append(src + i, run - i);
        for (i = run; i < n && static_cast<uint8_t>(src[i]) >= 0x80; ++i) {
            const uint8_t b = static_cast<uint8_t>(src[i]);
            const char pair[2] = {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
            out.append(pair, 2);
        }
    }
}

// Appends `units` UTF-16LE units. A high surrogate at the end of one piece is
// held in `pendingHigh` (0: none) so that a pair split between two pieces of
// a string joins up; unpaired surrogates become U+FFFD.
inline void AppendUtf16LE(std::string& out, const char* src, size_t units, uint32_t& pendingHigh) {
    char enc[4];
    out.reserve(out.size() + units * 3);
    for (size_t i = 0; i < units; ++i) {
        const uint32_t u = Utf16Unit(src + 2 * i);
        if (pendingHigh) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                const uint32_t cp = 0x10000 + ((pendingHigh - 0xD800) << 10) + (u - 0xDC00);
                out.append(enc, EncodeUtf8(cp, enc));
                pendingHigh = 0;
                continue;
            }
            out.append(enc, EncodeUtf8(kReplacementChar, enc));
            pendingHigh = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            pendingHigh = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            out.append(enc, EncodeUtf8(kReplacementChar, enc));
        } else if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else {
            out.append(enc, EncodeUtf8(u, enc));
        }
    }
}

inline void FlushUtf16(std::string& out, uint32_t& pendingHigh) {
    if (pendingHigh) {
        char enc[4];
        out.append(enc, EncodeUtf8(kReplacementChar, enc));
        pendingHigh = 0;
    }
}

// Bounded writers for the transfer buffer: whole characters only, at most
// `cap` bytes, ending early at a NUL character (the host sees a C string).
// Both return the bytes written; no terminator is added.
inline size_t WriteLatin1(char* dst, size_t cap, const char* src, size_t n) {
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<uint8_t>(src[i]);
        if (b == 0) break;
        if (b < 0x80) {
            if (out + 1 > cap) break;
            dst[out++] = static_cast<char>(b);
        } else {
            if (out + 2 > cap) break;
            out += EncodeUtf8(b, dst + out);
        }
    }
    return out;
}

inline size_t WriteUtf16LE(char* dst, size_t cap, const char* src, size_t units) {
    size_t out = 0;
    char enc[4];
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = Utf16Unit(src + 2 * i);
        if (cp == 0) break;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
            const uint32_t lo = Utf16Unit(src + 2 * (i + 1));
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            } else {
                cp = kReplacementChar;
            }
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacementChar;
        }
        const size_t n = EncodeUtf8(cp, enc);
        if (out + n > cap) break;
        for (size_t k = 0; k < n; ++k) dst[out + k] = enc[k];
        out += n;
    }
    return out;
}

// The longest prefix of s[0..len) of at most `max` bytes that does not end
// inside a UTF-8 sequence.
inline size_t Utf8Prefix(const char* s, size_t len, size_t max) {
    if (len <= max) return len;
    size_t cut = max;
    while (cut > 0 && (static_cast<uint8_t>(s[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace tq
