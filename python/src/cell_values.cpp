#include "cell_values.h"

#include <datetime.h>

#include <cmath>

namespace tqpy {
namespace {

// Each date system's day 0, counted in days from 1970-01-01. The library
// has already lowered 1900-system dates above day 60 by one, so a value v
// is day 0 plus v days.
constexpr int64_t kEpoch1900 = -25568;  // 1899-12-31
constexpr int64_t kEpoch1904 = -24107;  // 1904-01-01
constexpr int64_t kSecondsPerDay = 86400;
constexpr double kLargestDayMagnitude = 1e7;

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

int64_t RoundHalfAway(double x) {
    const double whole = std::trunc(x);
    const double rest = x - whole;
    int64_t rounded = static_cast<int64_t>(whole);
    if (rest >= 0.5) return rounded + 1;
    if (rest <= -0.5) return rounded - 1;
    return rounded;
}

bool Is1904(uint8_t type) { return type >= cdtDate1904 && type <= cdtDateTimeBuiltin1904; }

PyObject* Number(double value, Style style) {
    if (style == Style::kPandas && std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18) {
        return PyLong_FromLongLong(static_cast<long long>(value));
    }
    return PyFloat_FromDouble(value);
}

PyObject* DateObject(double value, uint8_t type, Style style) {
    const DateKind kind = DateKindOf(type);
    if (!std::isfinite(value) || std::fabs(value) > kLargestDayMagnitude) return PyFloat_FromDouble(value);
    const int64_t seconds = RoundHalfAway(value * kSecondsPerDay);
    if (kind == DateKind::kTime) {
        if (seconds >= 0 && seconds < kSecondsPerDay) {
            const int s = static_cast<int>(seconds);
            return PyTime_FromTime(s / 3600, s / 60 % 60, s % 60, 0);
        }
        const int64_t days = FloorDiv(seconds, kSecondsPerDay);
        return PyDelta_FromDSU(static_cast<int>(days), static_cast<int>(seconds - days * kSecondsPerDay), 0);
    }
    int64_t unix = 0;
    if (!UnixSeconds(value, type, &unix)) return PyFloat_FromDouble(value);
    const Civil c = CivilFromUnixSeconds(unix);
    if (c.year < 1) return PyFloat_FromDouble(value);
    const int year = static_cast<int>(c.year);
    if (kind == DateKind::kDateTime || style == Style::kPandas) {
        return PyDateTime_FromDateAndTime(year, c.month, c.day, c.hour, c.minute, c.second, 0);
    }
    return PyDate_FromDate(year, c.month, c.day);
}

}  // namespace

bool InitCellValues() {
    PyDateTime_IMPORT;
    return PyDateTimeAPI != nullptr;
}

DateKind DateKindOf(uint8_t type) {
    switch (type) {
    case cdtDate:
    case cdtDayMonth:
    case cdtMonthYear:
    case cdtDate1904:
    case cdtDayMonth1904:
    case cdtMonthYear1904:
        return DateKind::kDate;
    case cdtDateTime:
    case cdtDateTimeBuiltin:
    case cdtDateTime1904:
    case cdtDateTimeBuiltin1904:
        return DateKind::kDateTime;
    case cdtTime:
    case cdtTime1904:
        return DateKind::kTime;
    default:
        return DateKind::kNone;
    }
}

bool UnixSeconds(double value, uint8_t type, int64_t* seconds) {
    if (!std::isfinite(value) || std::fabs(value) > kLargestDayMagnitude) return false;
    const int64_t local = RoundHalfAway(value * kSecondsPerDay);
    *seconds = local + (Is1904(type) ? kEpoch1904 : kEpoch1900) * kSecondsPerDay;
    const Civil c = CivilFromUnixSeconds(*seconds);
    return c.year >= 0 && c.year <= 9999;
}

Civil CivilFromUnixSeconds(int64_t seconds) {
    const int64_t days = FloorDiv(seconds, kSecondsPerDay);
    const int64_t secondOfDay = seconds - days * kSecondsPerDay;
    // Days in 400-year eras from 0000-03-01, so that the leap day is the last
    // day of each counted year.
    const int64_t z = days + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    Civil c;
    c.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yearOfEra + era * 400 + (c.month <= 2 ? 1 : 0);
    c.hour = static_cast<int>(secondOfDay / 3600);
    c.minute = static_cast<int>(secondOfDay / 60 % 60);
    c.second = static_cast<int>(secondOfDay % 60);
    return c;
}

PyObject* CellObject(const SheetTable& table, int32_t row, int32_t col, Style style) {
    const uint8_t type = table.TypeAt(row, col);
    switch (type) {
    case kNoCell:
    case cdtNone:
        Py_RETURN_NONE;
    case cdtText: {
        const std::string_view text = table.TextAt(row, col);
        return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    }
    case cdtBoolean:
        return PyBool_FromLong(table.NumberAt(row, col) != 0);
    default:
        if (DateKindOf(type) != DateKind::kNone) return DateObject(table.NumberAt(row, col), type, style);
        return Number(table.NumberAt(row, col), style);
    }
}

}  // namespace tqpy
