// Conversions of cell-record fields to values: RK numbers, cached formula
// results, Booleans, the 1900 date system's day 60, decimal places.
#include <cstring>

#include "tarquell/TQ_ExcelFilter.h"

namespace {
constexpr double kNoValue = 1e300;
}

double TQ_ExcelFilter::xlsrk(int32_t rk) {
    double value = 0.0;
    const uint32_t bits = static_cast<uint32_t>(rk);
    if (bits & 0x02) {
        // A signed 30-bit integer in bits 2..31.
        value = static_cast<double>(rk >> 2);
    } else if (bits != 0) {
        // The high 30 bits of a double whose low 34 bits are zero.
        const uint64_t raw = static_cast<uint64_t>(bits & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &raw, sizeof value);
    }
    if (bits & 0x01) value /= 100.0;
    return value;
}

double TQ_ExcelFilter::xlsfm(const char* result) {
    if (!(result[6] == '\xFF' && result[7] == '\xFF')) {
        double value;
        uint64_t raw = 0;
        for (int i = 7; i >= 0; --i) raw = (raw << 8) | static_cast<uint8_t>(result[i]);
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    if (result[0] == 1) return static_cast<double>(static_cast<int8_t>(result[2]));
    return kNoValue;
}

double TQ_ExcelFilter::xlsbool(unsigned short value) {
    if (value >> 8) return kNoValue;
    return static_cast<double>(value & 0xFF);
}

int TQ_ExcelFilter::IsDateType1900(CellDataType type) {
    return type == cdtDate || type == cdtDayMonth || type == cdtMonthYear || type == cdtDateTime ||
                   type == cdtDateTimeBuiltin
               ? 1
               : 0;
}

// The 1900 date system counts a 29 February 1900 that never was: day
// numbers after it are one day ahead of the calendar.
int TQ_ExcelFilter::Adjust1900DateValue(double* value) {
    if (*value > 60.0) *value -= 1.0;
    return 0;
}

short TQ_ExcelFilter::DecimalPlaces(double value, unsigned short xf) {
    if (xf >= m_aXFFormats.GetSize() || !m_aXFFormats.GetAt(xf)) return 0;
    try {
        const XFClass& format = ClassifyXF(xf);
        return format.decimals >= 0 ? format.decimals : TQ_BaseFilter::DecimalPlaces(value);
    } catch (...) {
        return 0;
    }
}
