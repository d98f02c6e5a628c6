// ISO 8601 text for the date and time kinds of CellDataType.
//
// Day numbers arrive as the library delivers them:
// - 1904 system: day 0 is 1904-01-01.
// - 1900 system: the workbook counts a 29 February 1900 that never was (its
//   day 60), and the library lowers every date above day 60 by one before
//   delivery. So a delivered value v is simply 1899-12-31 + v days: v = 1 is
//   1900-01-01, 59 is 1900-02-28, 60 is 1900-03-01 (the workbook's day 61, and
//   also where the workbook's phantom day 60 lands), 45351 is 2024-03-01 (the
//   workbook's 45352).
// - Times of day (cdtTime, cdtTime1904) are never lowered: they are fractions
//   of a day; from one day on they are durations.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tarquell/TQ_Junction.h>

namespace tqcli {

enum class DateKind { kNone, kDate, kDayMonth, kMonthYear, kDateTime, kTime };

// The kind of text a CellDataType asks for; kNone for the non-date types.
DateKind DateKindOf(CellDataType type);
bool Is1904Type(CellDataType type);

struct CivilDate {
    int64_t year;
    int month;  // 1-12
    int day;    // 1-31
};
// Gregorian calendar date of a count of days from 1970-01-01 (proleptic, any sign).
CivilDate CivilFromUnixDays(int64_t days);

// Writes the ISO 8601 form of a delivered value:
//   kDate 2024-03-01, kDayMonth --03-01, kMonthYear 2024-03,
//   kDateTime 2024-03-01T13:45:00, kTime 13:45:00 (a time of day) or, for
//   values of a day or more and negative ones, a duration in hours such as
//   36:00:00 or -01:30:00.
// Values are rounded to the second. Writes at most kDateRoom bytes and
// returns their end; null, writing nothing, for a non-date type, a value that
// is not finite, or a date outside years 0-9999.
constexpr size_t kDateRoom = 32;
char* WriteIsoDate(char* out, double value, CellDataType type);

}  // namespace tqcli
