// Conversions of cell-record fields to values: RK numbers, cached formula
// results, Booleans, the 1900 date system's day 60, decimal places.
#include <cstring>

#include "excel/cells/cell_path.h"
#include "tarquell/TQ_ExcelFilter.h"

using tq::kNoValue;

double TQ_ExcelFilter::xlsrk(int32_t rk) { return tq::DecodeRk(rk); }

double TQ_ExcelFilter::xlsfm(const char* result) { return tq::FormulaResultNumber(result); }

// Any bit in the high byte means there is no Boolean here: 0x0001 gives 1.0, 0x0101 gives
// kNoValue.
double TQ_ExcelFilter::xlsbool(unsigned short value) {
    if (value >> 8) return kNoValue;
    return static_cast<double>(value & 0xFF);
}

int TQ_ExcelFilter::IsDateType1900(CellDataType type) { return tq::Is1900DateType(type) ? 1 : 0; }

// Changes the value in place, 61.0 to 60.0, while 60.0 itself stays; the result is 0 either way.
int TQ_ExcelFilter::Adjust1900DateValue(double* value) {
    tq::AdjustDaySixty(*value);
    return 0;
}

// A format's own count wins unless it is negative; then the base class counts from the value. An
// index past the table, an empty entry or an exception gives 0.
short TQ_ExcelFilter::DecimalPlaces(double value, unsigned short xf) {
    if (xf >= m_aXFFormats.GetSize() || !m_aXFFormats.GetAt(xf)) return 0;
    try {
        const tq::XFClass& format = tq::FilterCore::CachedXF(*this, xf);
        return format.decimals >= 0 ? format.decimals : TQ_BaseFilter::DecimalPlaces(value);
    } catch (...) {
        return 0;
    }
}
