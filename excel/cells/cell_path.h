// The per-cell steps that must cost next to nothing: the classification of
// an XF already seen, the cursor step, the rectangle test, and the decoding
// of the common cell records that the record loop does itself. Inline here
// for the cell files, so that a numeric cell makes no call for them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "excel/cells/cell_text.h"
#include "biff/le_reader.h"
#include "excel/globals/xf_class.h"
#include "tarquell/TQ_ExcelFilter.h"

inline char* TQ_ExcelFilter::UsableTransferBuffer(int32_t& size) {
    char* buffer = static_cast<char*>(m_pJunction ? m_pJunction->TransferBuffer() : nullptr);
    size = m_pJunction ? m_pJunction->TransferBufferSize() : 0;
    if (buffer != nullptr && size >= 8) return buffer;
    // Every caller fails the import: no junction, or no buffer for a double.
    s_hrLastErrorState = E_POINTER;
    return nullptr;
}

// A host may store any row in the cursor (SeekToStreamPosition) and report
// any sheet width: the step is taken in 64 bits and the row stops at the
// largest 32-bit row instead of overflowing.
inline void TQ_ExcelFilter::StepCursor() {
    if (m_lSSRow == -1) {
        m_lSSRow = 0;
        m_lSSCol = 0;
    } else if (int64_t{m_lSSCol} < int64_t{m_lSheetCols} - 1) {
        ++m_lSSCol;
    } else {
        if (m_lSSRow < INT32_MAX) ++m_lSSRow;
        m_lSSCol = 0;
    }
}

namespace tq {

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

// start + (position - origin), wrapping instead of overflowing for hosts
// that place a rectangle near the end of the 32-bit range.
inline int32_t HostPosition(int32_t start, int32_t position, int32_t origin) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(start) + position - origin));
}

// The same, exactly: false when the place lies before the host's first row
// or column or past its last 32-bit one, where the host has no cell for it
// (a hostile DIMENSIONS record or a start near the end of the range). Such
// a cell is passed over, as one outside the rectangle is.
inline bool PlaceInHost(int32_t start, int32_t position, int32_t origin, int32_t& host) {
    const int64_t exact = static_cast<int64_t>(start) + position - origin;
    host = static_cast<int32_t>(static_cast<uint32_t>(exact));
    return exact >= 0 && exact <= INT32_MAX;
}

// Whether every cell of the rectangle has a place in the host's worksheet,
// as in every ordinary import; the decoding threads take only such sheets.
inline bool RectangleFitsHost(const RECT& r, int32_t startRow, int32_t startCol, bool names) {
    const int64_t lastRow = int64_t{r.bottom} - r.top - (names ? 1 : 0);  // data rows' offsets 0..lastRow
    const int64_t lastCol = int64_t{r.right} - r.left;
    const bool rowsFit = lastRow < 0 || (startRow >= 0 && startRow + lastRow <= INT32_MAX);
    const bool colsFit = lastCol < 0 || (startCol >= 0 && startCol + lastCol <= INT32_MAX);
    return rowsFit && colsFit;
}

inline bool InRectangle(const RECT& r, int32_t row, int32_t col) {
    return r.top <= row && row <= r.bottom && r.left <= col && col <= r.right;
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

struct NumberFacts {
    double value;
    CellDataType type;
    short decimals;
    uint32_t locale;
};

// A cell's number as the host receives it: typed by its XF's format (when
// `typed`) or of `type`, the 1900 day count mended, the decimals from the
// format or the value. Neither the no-value marker nor a NaN or infinity
// (which no spreadsheet stores, but a damaged record can hold) reaches the
// host as a number. `classOf(xf)` gives the XF's classification; the same
// rule serves the record loop and the threads that decode ahead of it.
template <class ClassOf>
inline NumberFacts ResolveNumber(double value, unsigned short xf, bool typed, CellDataType type,
                                 uint32_t userLocale, ClassOf&& classOf) {
    if (value == kNoValue || !std::isfinite(value)) {
        typed = false;
        type = cdtNone;
        value = 0.0;
        xf = 0;
    }
    uint32_t locale = userLocale;
    const auto& format = classOf(xf);
    if (typed) {
        type = format.type;
        if (format.hasLocale) locale = format.localeId;
        if (Is1900DateType(type)) AdjustDaySixty(value);
    }
    const short decimals = format.decimals >= 0 ? format.decimals : TQ_BaseFilter::DecimalPlaces(value);
    return NumberFacts{value, type, decimals, locale};
}

// One MULRK entry as the host receives it. `hasLocale`: the entry's currency
// format gives `localeId`, which stays in force for the entries after it.
struct ArrayCell {
    double value;
    CellDataType type;
    short decimals;
    bool hasLocale;
    uint32_t localeId;
};

// An RK in the double form can spell a NaN or an infinity: no value then.
template <class ClassOf>
inline ArrayCell ResolveArrayEntry(uint16_t xf, int32_t rk, ClassOf&& classOf) {
    double value = DecodeRk(rk);
    const bool finite = std::isfinite(value);
    if (!finite) {
        value = 0.0;
        xf = 0;
    }
    const auto& format = classOf(xf);
    const CellDataType type = finite ? format.type : cdtNone;
    if (Is1900DateType(type)) AdjustDaySixty(value);
    const short decimals = format.decimals >= 0 ? format.decimals : TQ_BaseFilter::DecimalPlaces(value);
    return ArrayCell{value, type, decimals, finite && format.hasLocale, format.localeId};
}
}  // namespace tq

template <class CellAt>
inline int TQ_ExcelFilter::DeliverArrayCells(int32_t row, int32_t first, int32_t entries, CellAt&& cellAt,
                                             int32_t& count) {
    if (!(m_rcSelection.top <= row && row <= m_rcSelection.bottom) || first > m_rcSelection.right) return 1;
    int32_t size = 0;
    char* buffer = UsableTransferBuffer(size);
    if (!buffer) return 0;
    uint32_t locale = m_lUserLocale;
    for (int32_t i = 0; i < entries; ++i) {
        const int32_t col = first + i;
        if (col > m_rcSelection.right) break;
        if (col < m_rcSelection.left) continue;
        const tq::ArrayCell cell = cellAt(i);
        if (cell.hasLocale) locale = cell.localeId;
        int32_t hostCol = 0;
        if (!tq::PlaceInHost(m_lStartCol, col, m_rcSelection.left, hostCol)) continue;
        if (m_bFirstRowNames && row == m_rcSelection.top) {
            std::memcpy(buffer, &cell.value, sizeof cell.value);
            char text[400];
            tq::FormatFixed6(cell.value, text, sizeof text);
            if (m_pJunction->PutLabel(hostCol, text, 1)) ++count;
            StepCursor();
            continue;
        }
        const int32_t dataRow = m_bFirstRowNames ? row - 1 : row;
        int32_t hostRow = 0;
        if (!tq::PlaceInHost(m_lStartRow, dataRow, m_rcSelection.top, hostRow)) continue;
        std::memcpy(buffer, &cell.value, sizeof cell.value);
        m_lCurRow = hostRow;
        m_lCurCol = hostCol;
        CellFormatInfo info{8, cell.decimals, locale};
        const int flags = m_pJunction->PutCellValue(m_lCurRow, m_lCurCol, buffer, cell.type, &info);
        // A stop ends the record only; a refusal ends the import.
        if (flags & 2) return 1;
        if (!(flags & 1)) {
            s_hrLastErrorState = E_ABORT;
            return 0;
        }
        ++count;
        StepCursor();
    }
    return 1;
}

inline bool TQ_ExcelFilter::EnterCell(int32_t row, int32_t col) {
    StepCursor();
    return tq::InRectangle(m_rcSelection, row, col);
}

// NUMBER and RK, the bulk of most sheets, when the body holds every field:
// read at their fixed offsets without a check each.
inline int32_t TQ_ExcelFilter::DecodeNumberCell(const char* body, double value, int32_t& count) {
    if (m_bPendingString) {
        const int32_t status = DeliverPendingFormula(count);
        if (status != 1) return status;
    }
    const int32_t row = tq::LoadU16(body);
    const int32_t col = tq::LoadU16(body + 2);
    if (!EnterCell(row, col)) return 1;
    return DeliverCellNumber(row, col, value, tq::LoadU16(body + 4), true, cdtNone, count);
}

// LABELSST, LABEL and RSTRING records whose body holds the cell's position.
inline int32_t TQ_ExcelFilter::DecodeLabelCell(unsigned short id, const char* body, unsigned short length,
                                               int32_t& count) {
    if (m_bPendingString) {
        const int32_t status = DeliverPendingFormula(count);
        if (status != 1) return status;
    }
    const int32_t row = tq::LoadU16(body);
    const int32_t col = tq::LoadU16(body + 2);
    if (!EnterCell(row, col)) return 1;
    return DecodeTextCell(id, body, length, row, col, count);
}
