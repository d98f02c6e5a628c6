// The per-cell steps that must cost next to nothing: the cursor step, the
// transfer buffer, and the conversions of cell-record fields to numbers.
// Inline here for the cell files, so that a numeric cell makes no call for
// them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "excel/cells/cell_text.h"
#include "biff/le_reader.h"
#include "excel/filter_core.h"
#include "excel/globals/xf_class.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace tq {

inline char* FilterCore::UsableTransferBuffer(TQ_ExcelFilter& f, int32_t& size) {
    TQ_Junction* const junction = f.m_pJunction;
    char* buffer = static_cast<char*>(junction ? junction->TransferBuffer() : nullptr);
    size = junction ? junction->TransferBufferSize() : 0;
    if (buffer != nullptr && size >= 8) return buffer;
    // Every caller fails the import: no junction, or no buffer for a double.
    TQ_ExcelFilter::s_hrLastErrorState = E_POINTER;
    return nullptr;
}

// The cell cursor's step, before the first cell to (0, 0), then row-major
// over the sheet's columns. A host may store any row in the cursor
// (SeekToStreamPosition) and report any sheet width: the step is taken in
// 64 bits and the row stops at the largest 32-bit row instead of
// overflowing.
inline void NextCursor(int32_t& row, int32_t& col, int64_t lastCol) {
    if (row == -1) {
        row = 0;
        col = 0;
    } else if (int64_t{col} < lastCol) {
        ++col;
    } else {
        if (row < INT32_MAX) ++row;
        col = 0;
    }
}

inline double DecodeRk(int32_t rk) {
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

inline bool Is1900DateType(CellDataType type) {
    return type == cdtDate || type == cdtDayMonth || type == cdtMonthYear || type == cdtDateTime ||
           type == cdtDateTimeBuiltin;
}

// The 1900 date system counts a 29 February 1900 that never was: day
// numbers after it are one day ahead of the calendar.
inline void AdjustDaySixty(double& value) {
    if (value > 60.0) value -= 1.0;
}

// The value that marks a cell without a number (cell_values.cpp).
constexpr double kNoValue = 1e300;

// What the 8 result bytes of a FORMULA cache: a number, or (marked by FF FF
// in the last two bytes) a kind in the first byte.
enum class FormulaResult { kNumber, kText, kBoolean, kEmpty, kOther };

inline FormulaResult FormulaResultKind(const char* result) {
    if (!(result[6] == '\xFF' && result[7] == '\xFF')) return FormulaResult::kNumber;
    switch (static_cast<uint8_t>(result[0])) {
        case 0: return FormulaResult::kText;  // the text follows in a STRING record
        case 1: return FormulaResult::kBoolean;
        case 3: return FormulaResult::kEmpty;
        default: return FormulaResult::kOther;  // an error code
    }
}

// The number a FORMULA's cached result stands for, or kNoValue.
inline double FormulaResultNumber(const char* result) {
    if (FormulaResultKind(result) == FormulaResult::kNumber) return LoadF64(result);
    if (static_cast<uint8_t>(result[0]) == 1) return static_cast<double>(static_cast<int8_t>(result[2]));
    return kNoValue;
}

inline void FilterCore::StepCursor(TQ_ExcelFilter& f) {
    NextCursor(f.m_lSSRow, f.m_lSSCol, int64_t{f.m_lSheetCols} - 1);
}

}  // namespace tq
