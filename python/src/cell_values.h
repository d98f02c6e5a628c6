// Python objects for the values the library delivers, by the rules that
// `tarquell cat` writes them with: numbers, currency and percentages as
// float, text as str, Booleans as bool, the date types as date or datetime
// and times as time (a duration of a day or more, or a negative one, as
// timedelta), each at the second nearest its day number in the workbook's
// date system; a date outside the years 1 to 9999 stays its number. Needs
// the interpreter lock.
#pragma once

#include <Python.h>

#include <cstdint>

#include <tarquell/TQ_Junction.h>

#include "sheet_table.h"

namespace tqpy {

// Call once with the lock held before any conversion.
bool InitCellValues();

enum class DateKind { kNone, kDate, kDateTime, kTime };
DateKind DateKindOf(uint8_t type);

// Seconds since 1970-01-01 of a delivered date or time value, rounded to
// the second; false for a value that is no finite day number of the years
// 0 to 9999 (times: any finite number of days within the same bound).
bool UnixSeconds(double value, uint8_t type, int64_t* seconds);

struct Civil {
    int64_t year;
    int month, day, hour, minute, second;
};
Civil CivilFromUnixSeconds(int64_t seconds);

// pandas style: whole numbers as int, the date types as datetime (a day at
// midnight), as pandas' .xls reader gives them.
enum class Style { kPython, kPandas };

// A new reference; None for a row without a cell and for cdtNone.
PyObject* CellObject(const SheetTable& table, int32_t row, int32_t col, Style style);

}  // namespace tqpy
