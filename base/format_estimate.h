// The size estimate TQ_CString::Format allocates before it formats: a walk of
// the format that adds a generous length for every conversion.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace tq {

// Bytes the estimate reserves for `format` with `arguments` (the terminator
// not counted). The caller's list is left untouched. The walk takes every
// argument with the type the formatter will take it with, so a long long or a
// long double never shifts the walk off the real arguments. A null format
// estimates 0.
int64_t EstimateFormatLength(const char* format, va_list arguments);

}  // namespace tq
