// Handing one decoded cell to the host: as the label of its column when it
// lies in the first row and that row gives names, else as a value at its
// host position.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "excel/caught_exception.h"
#include "excel/cells/cell_path.h"
#include "excel/cells/cell_text.h"
#include "tarquell/TQ_ExcelFilter.h"

using tq::PlaceInHost;

int32_t TQ_ExcelFilter::DeliverNumber(int32_t row, int32_t col, double value, CellDataType type,
                                      short decimals, uint32_t locale, int32_t& count) {
    int32_t size = 0;
    char* buffer = UsableTransferBuffer(size);
    if (!buffer) return 0;
    int32_t hostCol = 0;
    if (!PlaceInHost(m_lStartCol, col, m_rcSelection.left, hostCol)) return 1;
    if (m_bFirstRowNames && row == m_rcSelection.top) {
        tq::FormatFixed6(value, buffer, static_cast<size_t>(size));
        if (m_pJunction->PutLabel(hostCol, buffer, 1)) {
            StepCursor();
            ++count;
        }
        return 1;
    }
    const int32_t dataRow = m_bFirstRowNames ? row - 1 : row;
    int32_t hostRow = 0;
    if (!PlaceInHost(m_lStartRow, dataRow, m_rcSelection.top, hostRow)) return 1;
    std::memcpy(buffer, &value, sizeof value);
    m_lCurRow = hostRow;
    m_lCurCol = hostCol;
    CellFormatInfo info{8, decimals, locale};
    const int flags = m_pJunction->PutCellValue(m_lCurRow, m_lCurCol, buffer, type, &info);
    if (!(flags & 1) || (flags & 2)) {
        // The host stopped the import, or refused the cell.
        s_hrLastErrorState = E_ABORT;
        return (flags & 2) ? 2 : 0;
    }
    ++count;
    StepCursor();
    return 1;
}

int32_t TQ_ExcelFilter::DeliverTextCopy(int32_t row, int32_t col, const char* text, size_t length, bool utf8,
                                        int32_t& count) {
    int32_t size = 0;
    char* buffer = UsableTransferBuffer(size);
    if (!buffer) return 0;
    const size_t cap = static_cast<size_t>(size) - 1;
    const size_t n = utf8 ? tq::Utf8Prefix(text, length, cap) : std::min(length, cap);
    if (n) std::memcpy(buffer, text, n);  // an empty text may have no bytes at all
    buffer[n] = '\0';
    return DeliverText(row, col, n, count);
}

int32_t TQ_ExcelFilter::DeliverText(int32_t row, int32_t col, size_t length, int32_t& count) {
    char* buffer = static_cast<char*>(m_pJunction->TransferBuffer());
    int32_t hostCol = 0;
    if (!PlaceInHost(m_lStartCol, col, m_rcSelection.left, hostCol)) return 1;
    if (m_bFirstRowNames && row == m_rcSelection.top) {
        if (m_pJunction->PutLabel(hostCol, buffer, 1)) {
            StepCursor();
            ++count;
        }
        return 1;
    }
    const int32_t dataRow = m_bFirstRowNames ? row - 1 : row;
    int32_t hostRow = 0;
    if (!PlaceInHost(m_lStartRow, dataRow, m_rcSelection.top, hostRow)) return 1;
    m_lCurRow = hostRow;
    m_lCurCol = hostCol;
    const uint16_t width = length > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(length);
    CellFormatInfo info{width, 0, m_lUserLocale};
    const int flags = m_pJunction->PutCellValue(m_lCurRow, m_lCurCol, buffer, cdtText, &info);
    if (!(flags & 1) || (flags & 2)) {
        // The host stopped the import, or refused the cell.
        s_hrLastErrorState = E_ABORT;
        return (flags & 2) ? 2 : 0;
    }
    ++count;
    StepCursor();
    return 1;
}

int TQ_ExcelFilter::ProcessXLArray(int32_t entries, char* body, int32_t& count) {
    if (!body) return 0;
    // Outside the try, as for a single cell: a host that throws here throws
    // through the record loop.
    if (DeliverPendingFormula(count) != 1) return 0;
    try {
        tq::LEReader head(body, 4);
        uint16_t row = 0, first = 0;
        head.U16(row);
        head.U16(first);
        return DeliverArrayCells(row, first, entries, [&](int32_t i) {
            tq::LEReader entry(body + 4 + 6 * static_cast<size_t>(i), 6);
            uint16_t xf = 0;
            int32_t rk = 0;
            entry.U16(xf);
            entry.I32(rk);
            return tq::ResolveArrayEntry(xf, rk, [this](unsigned short x) -> const XFClass& { return CachedXF(x); });
        }, count);
    } catch (...) {
        tq::NoteCaughtException();
        return 0;
    }
}
