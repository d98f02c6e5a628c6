// MultiByteToWideChar / WideCharToMultiByte: argument checks and the choice of
// converter. UTF-8 (also the ANSI code page here) and UTF-16LE bytes are done
// in-process; the other code pages go through iconv.
//
// Bad input is replaced, not refused: ill-formed UTF-8 as described in utf8.h,
// unpaired surrogates to U+FFFD when writing UTF-8, bytes of another code page
// that form no character to U+FFFD, characters a code page lacks to the default
// character. Only MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS (UTF-8 only)
// turn bad input into failure, as on Windows. For UTF-8 and 1200 the default
// character is not used and *usedDefaultChar is set to FALSE.
#include <climits>
#include <cstring>

#include "compat/codepage_iconv.h"
#include "compat/utf8.h"
#include "compat/win_services.h"

namespace {

constexpr UINT kUtf16LE = 1200;
constexpr DWORD kMbErrInvalidChars = 0x08;
constexpr DWORD kWcErrInvalidChars = 0x80;

bool IsUtf8(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

size_t Utf16Length(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// UTF-16LE bytes -> units. An odd byte left at the end is no character: U+FFFD.
size_t BytesToUtf16(const char* source, size_t bytes, char16_t* out, size_t capacity, bool* invalid) {
    const size_t units = bytes / 2 + bytes % 2;
    if (!out) return units;
    if (capacity < units) return tq::kConvertOverflow;
    std::memcpy(out, source, bytes & ~size_t{1});
    if (bytes % 2) {
        out[units - 1] = 0xFFFD;
        *invalid = true;
    }
    return units;
}

size_t Utf16ToBytes(const char16_t* source, size_t units, char* out, size_t capacity) {
    if (!out) return units * 2;
    if (capacity / 2 < units) return tq::kConvertOverflow;
    std::memcpy(out, source, units * 2);
    return units * 2;
}

// A -1 length means "up to and including the terminating NUL".
size_t MultiByteSourceLength(UINT codePage, const char* source, int bytes) {
    if (bytes >= 0) return static_cast<size_t>(bytes);
    if (codePage != kUtf16LE) return std::strlen(source) + 1;
    size_t n = 0;
    while (source[n] != 0 || source[n + 1] != 0) n += 2;
    return n + 2;
}

// Common tail: sizes that do not fit an int are failures too.
int Result(size_t converted) {
    if (converted == tq::kConvertOverflow || converted == tq::kConvertUnsupported ||
        converted > static_cast<size_t>(INT_MAX)) {
        return 0;
    }
    return static_cast<int>(converted);
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceBytes,
                        char16_t* target, int targetUnits) {
    if (!source || sourceBytes == 0 || sourceBytes < -1 || targetUnits < 0 ||
        (targetUnits > 0 && !target)) {
        return 0;
    }
    const size_t bytes = MultiByteSourceLength(codePage, source, sourceBytes);
    char16_t* out = targetUnits > 0 ? target : nullptr;
    const size_t capacity = static_cast<size_t>(targetUnits);
    bool invalid = false;
    size_t converted;
    if (IsUtf8(codePage)) {
        converted = tq::Utf8ToUtf16(source, bytes, out, capacity, &invalid);
    } else if (codePage == kUtf16LE) {
        converted = BytesToUtf16(source, bytes, out, capacity, &invalid);
    } else {
        converted = tq::CodePageToUtf16(codePage, source, bytes, out, capacity, &invalid);
    }
    if (invalid && (flags & kMbErrInvalidChars)) return 0;
    return Result(converted);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* source, int sourceUnits,
                        char* target, int targetBytes, const char* defaultChar,
                        BOOL* usedDefaultChar) {
    if (!source || sourceUnits == 0 || sourceUnits < -1 || targetBytes < 0 ||
        (targetBytes > 0 && !target)) {
        return 0;
    }
    const size_t units = sourceUnits >= 0 ? static_cast<size_t>(sourceUnits) : Utf16Length(source) + 1;
    char* out = targetBytes > 0 ? target : nullptr;
    const size_t capacity = static_cast<size_t>(targetBytes);
    bool usedDefault = false;
    size_t converted;
    if (IsUtf8(codePage)) {
        bool invalid = false;
        converted = tq::Utf16ToUtf8(source, units, out, capacity, &invalid);
        if (invalid && (flags & kWcErrInvalidChars)) return 0;
    } else if (codePage == kUtf16LE) {
        converted = Utf16ToBytes(source, units, out, capacity);
    } else {
        converted = tq::Utf16ToCodePage(codePage, source, units, out, capacity, defaultChar, &usedDefault);
    }
    if (usedDefaultChar) *usedDefaultChar = usedDefault ? 1 : 0;
    return Result(converted);
}
