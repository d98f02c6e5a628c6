// Numbers as text: the shortest form that reads back as the same double,
// exactly as std::to_chars writes it, with the common cases done without it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tqcli {

// Room that WriteNumber and WriteInteger need at `out` (they write at most
// 24 bytes of text; the rest is slack for the writers that use it).
constexpr size_t kNumberRoom = 48;

// The shortest text that reads back as the same double ("0.1", "45351",
// "1e+300", "1e+05"), exactly as std::to_chars gives it; -0 is written as 0.
// Returns null, writing nothing, for NaN and infinities, which neither CSV nor
// JSON can carry as numbers; else the end of what was written at `out`
// (kNumberRoom bytes there).
char* WriteNumber(char* out, double value);

// A decimal integer (kNumberRoom bytes at `out`).
char* WriteInteger(char* out, int64_t value);

// The two digits of a value below 100 at `at`.
void PutTwoDigits(char* at, uint32_t value);

}  // namespace tqcli
