// One delivered value as CSV/TSV field text or as a JSON value.
//
//   type                     CSV/TSV            JSON
//   cdtNone (error, no value) empty field        null
//   cdtText                  the text (UTF-8)    string
//   cdtBoolean               TRUE / FALSE        true / false
//   date and time types      ISO 8601 text       string
//   numbers, currency, %     shortest number     number
// A number that is not finite is an empty field / null; a date outside the
// years 0-9999 is written as its day number.
#pragma once

#include <string_view>

#include <tarquell/tarquell.h>

#include "text_sink.h"

namespace tqcli {

// number: the value of every type but cdtText; text: the cell's text as
// UTF-8 (used for cdtText only).
void AppendFieldValue(TextSink& out, CellDataType type, double number, std::string_view text, char delimiter);
void AppendJsonValue(TextSink& out, CellDataType type, double number, std::string_view text);

}  // namespace tqcli
