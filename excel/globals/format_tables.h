// The fixed tables that turn a number format into a cell type: Excel's own
// date and time format texts, and the built-in format indexes it does not
// store in the workbook.
#pragma once

#include "tarquell/TQ_Junction.h"

namespace tq {

struct FormatTextType {
    const char* text;
    CellDataType type1900;
    CellDataType type1904;
};

struct BuiltinFormatType {
    int formatIndex;
    CellDataType type1900;
    CellDataType type1904;
};

constexpr int kFormatTextTypeCount = 14;
constexpr int kBuiltinFormatTypeCount = 13;

extern const FormatTextType s_FormatTextTypes[kFormatTextTypeCount];
extern const BuiltinFormatType s_BuiltinFormatTypes[kBuiltinFormatTypeCount];

}  // namespace tq
