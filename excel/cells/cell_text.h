// Text of cell records as it goes into the transfer buffer: the string
// layouts of LABEL, RSTRING and STRING, and the "%f" text of a number that
// becomes a column label. Nothing here allocates.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "biff/le_reader.h"
#include "biff/utf8_text.h"

namespace tq {

// A string at the reader's position: BIFF8 (16-bit character count, option
// byte with bit 0 = 16-bit characters, the characters, handed on as UTF-8)
// or BIFF5 (16-bit byte count, 8-bit characters as they stand). Writes at
// most `cap` bytes of whole characters to `dst`, ending early at a NUL
// character; returns the bytes written (no terminator). Characters past the
// end of the body are not there and are not read.
inline size_t DecodeCellString(LEReader& r, bool biff8, char* dst, size_t cap) {
    uint16_t count = 0;
    if (!r.U16(count)) return 0;
    if (biff8) {
        uint8_t options = 0;
        if (!r.U8(options)) return 0;
        const size_t width = (options & 0x01) ? 2 : 1;
        size_t units = count;
        if (units > r.Remaining() / width) units = r.Remaining() / width;
        return width == 2 ? WriteUtf16LE(dst, cap, r.Current(), units)
                          : WriteLatin1(dst, cap, r.Current(), units);
    }
    size_t n = count;
    if (n > r.Remaining()) n = r.Remaining();
    if (n > cap) n = cap;
    const void* nul = std::memchr(r.Current(), 0, n);
    if (nul) n = static_cast<size_t>(static_cast<const char*>(nul) - r.Current());
    std::memcpy(dst, r.Current(), n);
    return n;
}

// The value as printf's "%f" writes it in the C locale (six decimals, no
// exponent), cut to `size` - 1 bytes and NUL-terminated; returns its length.
inline size_t FormatFixed6(double value, char* dst, size_t size) {
    if (size == 0) return 0;
    char text[400];
    const auto res = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    size_t n = res.ec == std::errc() ? static_cast<size_t>(res.ptr - text) : 0;
    if (n > size - 1) n = size - 1;
    std::memcpy(dst, text, n);
    dst[n] = '\0';
    return n;
}

}  // namespace tq
