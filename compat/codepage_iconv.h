// Conversions between UTF-16 and the Windows single-byte and CJK code pages,
// carried out by the C library's iconv. Not exported.
#pragma once

#include <cstddef>

#include "compat/utf8.h"
#include "compat/win_services.h"

namespace tq {

// Returned when iconv knows no converter for the code page.
constexpr size_t kConvertUnsupported = kConvertOverflow - 1;

// Same output conventions as utf8.h (out == nullptr counts). Bytes that do not
// form a character of the code page become U+FFFD, one per byte.
size_t CodePageToUtf16(UINT codePage, const char* source, size_t bytes, char16_t* out,
                       size_t capacity, bool* invalid);

// Characters the code page cannot represent, and unpaired surrogates, become
// `defaultChar` (its first one or two bytes; "?" when null or empty) and set
// *usedDefault.
size_t Utf16ToCodePage(UINT codePage, const char16_t* source, size_t units, char* out,
                       size_t capacity, const char* defaultChar, bool* usedDefault);

}  // namespace tq
