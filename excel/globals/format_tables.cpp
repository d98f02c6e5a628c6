// Row order matters: the longer date-time texts come before the date texts
// they contain, so the substring pass finds the most specific row first.
#include "excel/globals/format_tables.h"

namespace tq {

// The order matters among the date rows too: d\-mmm\-yyyy contains mmm\-yy, so with that row moved
// up a substring match would make a full date cdtMonthYear. Likewise m/d must stay below m/d/yy. A
// doubled backslash is one character in the text.
const FormatTextType s_FormatTextTypes[kFormatTextTypeCount] = {
    {"m/d/yy\\ h:mm\\ AM/PM", cdtDateTime, cdtDateTime1904},
    {"dd\\-mmm\\-yyyy\\ hh:mm:ss", cdtDateTime, cdtDateTime1904},
    {"mmmm\\ d\\,\\ yyyy", cdtDate, cdtDate1904},
    {"mm/dd/yy", cdtDate, cdtDate1904},
    {"m/d/yy", cdtDate, cdtDate1904},
    {"dd\\-mmm\\-yyyy", cdtDate, cdtDate1904},
    {"dd\\-mmm\\-yy", cdtDate, cdtDate1904},
    {"d\\-mmm\\-yyyy", cdtDate, cdtDate1904},
    {"d\\-mmm\\-yy", cdtDate, cdtDate1904},
    {"mmmm\\-yy", cdtMonthYear, cdtMonthYear1904},
    {"mmm\\-yy", cdtMonthYear, cdtMonthYear1904},
    {"m/d", cdtDayMonth, cdtDayMonth1904},
    {"[hh]:mm:ss", cdtTime, cdtTime1904},
    {"h:mm", cdtTime, cdtTime1904},
};

// Percent has no date system, so 9 and 10 repeat one type in both columns. Keep
// kBuiltinFormatTypeCount equal to the rows: a larger count compiles and adds zeroed rows with
// format index 0.
const BuiltinFormatType s_BuiltinFormatTypes[kBuiltinFormatTypeCount] = {
    {9, cdtPercent, cdtPercent},   {10, cdtPercent, cdtPercent},
    {14, cdtDate, cdtDate1904},    {15, cdtDate, cdtDate1904},
    {16, cdtDayMonth, cdtDayMonth1904}, {17, cdtMonthYear, cdtMonthYear1904},
    {18, cdtTime, cdtTime1904},    {19, cdtTime, cdtTime1904},
    {20, cdtTime, cdtTime1904},    {21, cdtTime, cdtTime1904},
    {22, cdtDateTimeBuiltin, cdtDateTimeBuiltin1904},
    {46, cdtTime, cdtTime1904},    {47, cdtTime, cdtTime1904},
};

}  // namespace tq
