// Text pieces of the writers: numbers in shortest round-trip form, CSV/TSV
// fields (RFC 4180 quoting) and JSON strings, appended to a sink.
#pragma once

#include <cstdint>
#include <string_view>

#include "text_sink.h"

namespace tqcli {

// Room that WriteNumber and WriteInteger need at most.
constexpr size_t kNumberRoom = 32;

// The shortest text that reads back as the same double ("0.1", "45351",
// "1e+300", "1e+05"), exactly as std::to_chars gives it; -0 is written as 0.
// Returns null, writing nothing, for NaN and infinities, which neither CSV nor
// JSON can carry as numbers; else the end of what was written at `out`
// (kNumberRoom bytes there).
char* WriteNumber(char* out, double value);
bool AppendNumber(TextSink& out, double value);

// A decimal integer (kNumberRoom bytes at `out`).
char* WriteInteger(char* out, int64_t value);
void AppendInteger(TextSink& out, int64_t value);

// One field: quoted when it holds the delimiter, a double quote, CR or LF,
// with each double quote doubled inside the quotes.
void AppendDelimitedField(TextSink& out, std::string_view text, char delimiter);

// A JSON string literal, quotes included. Control characters, '"' and '\\'
// are escaped; bytes that are not well-formed UTF-8 become U+FFFD, so the
// result is always valid JSON in valid UTF-8.
void AppendJsonString(TextSink& out, std::string_view text);

// Length of the well-formed UTF-8 sequence at the start of text (1 to 4), or
// 0 when the bytes there are not one (overlong forms, surrogates and code
// points above U+10FFFF included).
size_t Utf8SequenceLength(std::string_view text);
bool IsValidUtf8(std::string_view text);

}  // namespace tqcli
