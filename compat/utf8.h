// UTF-8 <-> UTF-16 conversion used by the code-page layer and by any code that
// hands Unicode text from a workbook to the host. Not exported.
//
// Ill-formed input is never an error here, it is replaced deterministically:
// - UTF-8 -> UTF-16: each maximal ill-formed subsequence (a lead byte followed
//   by as many continuation bytes as are still valid for it, or a lone byte
//   that cannot start a character) becomes one U+FFFD. Overlong forms, encoded
//   surrogates and values above U+10FFFF are ill-formed.
// - UTF-16 -> UTF-8: each unpaired surrogate becomes U+FFFD (EF BF BD).
// `invalid`, when given, is set to true if any replacement was made (and is
// otherwise left alone), so a strict caller can refuse the result.
//
// Every function takes an output pointer and capacity. With out == nullptr it
// only counts; otherwise it writes at most `capacity` units and returns
// kConvertOverflow if the whole result does not fit (what was written before
// the overflow stays in the buffer). The output must not overlap the source:
// the loops are written so that the compiler may assume it does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tq {

constexpr size_t kConvertOverflow = static_cast<size_t>(-1);

size_t Utf8ToUtf16(const char* source, size_t bytes, char16_t* out, size_t capacity,
                   bool* invalid = nullptr);

size_t Utf16ToUtf8(const char16_t* source, size_t units, char* out, size_t capacity,
                   bool* invalid = nullptr);

// (Text in record bodies, raw UTF-16LE bytes or Latin-1, is written by the
// inline writers of platform/utf8_write.h, which this conversion uses too.)

// An appending conversion for callers that own a std::string.
void AppendUtf16AsUtf8(std::string& target, const char16_t* source, size_t units,
                       bool* invalid = nullptr);

}  // namespace tq
