// The columns of a DataFrame made from a table, typed as pandas types the
// columns of an .xls sheet: whole numbers without a gap as int64, other
// numbers as float64 (NaN for a gap), Booleans without a gap as bool, dates
// and date-times as datetime64[ns] (NaT for a gap), everything else as
// objects (NaN for a gap). Each column is freed in the table once converted.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "sheet_table.h"

namespace tqpy {

// For each of `cols`, a pair (kind, values): kind "int64", "float64",
// "bool", "datetime64[ns]" with a NumPy array, or "object" with a list.
// Rows [first, last) of the table.
pybind11::list FrameColumns(SheetTable& table, int32_t first, int32_t last, const std::vector<int32_t>& cols);

}  // namespace tqpy
