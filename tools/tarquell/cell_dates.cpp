#include "cell_dates.h"

#include <charconv>
#include <cmath>

#include "number_text.h"

namespace tqcli {
namespace {

// Day numbers of each system's day 0, counted from 1970-01-01.
constexpr int64_t kEpoch1900 = -25568;  // 1899-12-31
constexpr int64_t kEpoch1904 = -24107;  // 1904-01-01
constexpr int64_t kSecondsPerDay = 86400;
// Beyond any date that has a four-digit year, so the seconds fit easily.
constexpr double kLargestDayMagnitude = 1e7;

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// std::llround of a magnitude below 2^62 without the library call: the
// fraction x - trunc(x) is exact.
int64_t RoundHalfAway(double x) {
    double whole = std::trunc(x);
    double rest = x - whole;
    int64_t rounded = static_cast<int64_t>(whole);
    if (rest >= 0.5) return rounded + 1;
    if (rest <= -0.5) return rounded - 1;
    return rounded;
}

// The last two digits of a value that is never negative.
void PutTwo(char*& out, int64_t v) {
    PutTwoDigits(out, static_cast<uint32_t>(static_cast<uint64_t>(v) % 100));
    out += 2;
}

void PutClock(char*& out, int64_t seconds) {
    PutTwo(out, seconds / 3600);
    *out++ = ':';
    PutTwo(out, seconds / 60 % 60);
    *out++ = ':';
    PutTwo(out, seconds % 60);
}

// Years 0 to 9999 only.
void PutYear(char*& out, int64_t year) {
    PutTwo(out, year / 100);
    PutTwo(out, year % 100);
}

void PutDuration(char*& out, int64_t seconds) {
    if (seconds < 0) {
        *out++ = '-';
        seconds = -seconds;
    }
    int64_t hours = seconds / 3600;
    if (hours < 100) {
        PutTwo(out, hours);
    } else {
        out = std::to_chars(out, out + 20, hours).ptr;
    }
    *out++ = ':';
    PutTwo(out, seconds / 60 % 60);
    *out++ = ':';
    PutTwo(out, seconds % 60);
}

}  // namespace

DateKind DateKindOf(CellDataType type) {
    switch (type) {
    case cdtDate:
    case cdtDate1904:
        return DateKind::kDate;
    case cdtDayMonth:
    case cdtDayMonth1904:
        return DateKind::kDayMonth;
    case cdtMonthYear:
    case cdtMonthYear1904:
        return DateKind::kMonthYear;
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

bool Is1904Type(CellDataType type) { return type >= cdtDate1904 && type <= cdtDateTimeBuiltin1904; }

CivilDate CivilFromUnixDays(int64_t days) {
    // Count in 400-year eras from 0000-03-01, so that the leap day is the last
    // day of each counted year.
    int64_t z = days + 719468;
    int64_t era = FloorDiv(z, 146097);
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

char* WriteIsoDate(char* out, double value, CellDataType type) {
    DateKind kind = DateKindOf(type);
    if (kind == DateKind::kNone || !std::isfinite(value) || std::fabs(value) > kLargestDayMagnitude) {
        return nullptr;
    }
    int64_t seconds = RoundHalfAway(value * kSecondsPerDay);
    if (kind == DateKind::kTime) {
        if (seconds >= 0 && seconds < kSecondsPerDay) {
            PutClock(out, seconds);
        } else {
            PutDuration(out, seconds);
        }
        return out;
    }
    int64_t dayNumber = FloorDiv(seconds, kSecondsPerDay);
    int64_t secondOfDay = seconds - dayNumber * kSecondsPerDay;
    CivilDate date = CivilFromUnixDays(dayNumber + (Is1904Type(type) ? kEpoch1904 : kEpoch1900));
    if (date.year < 0 || date.year > 9999) return nullptr;
    // Day-month and month-year formats show part of the date, but the value
    // is a whole day number: the full date is written so that nothing of it
    // is lost.
    PutYear(out, date.year);
    *out++ = '-';
    PutTwo(out, date.month);
    *out++ = '-';
    PutTwo(out, date.day);
    if (kind == DateKind::kDateTime) {
        *out++ = 'T';
        PutClock(out, secondOfDay);
    }
    return out;
}

}  // namespace tqcli
