// Text pieces of the writers, appended to a sink: numbers (number_text.h),
// CSV/TSV fields (RFC 4180 quoting) and JSON strings.
#pragma once

#include <cstdint>
#include <string_view>

#include "number_text.h"
#include "text_sink.h"

namespace tqcli {

// The number as WriteNumber writes it; false, appending nothing, for NaN and
// infinities.
bool AppendNumber(TextSink& out, double value);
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
