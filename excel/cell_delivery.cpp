// Handing one decoded cell to the host: as the label of its column when it
// lies in the first row and that row gives names, else as a value at its
// host position.
#include <cmath>
#include <cstring>

#include "excel/cell_path.h"
#include "excel/cell_text.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace {
// start + (position - origin), wrapping instead of overflowing for hosts
// that place a rectangle near the end of the 32-bit range.
int32_t HostPosition(int32_t start, int32_t position, int32_t origin) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(start) + position - origin));
}
}  // namespace

int32_t TQ_ExcelFilter::DeliverNumber(int32_t row, int32_t col, double value, CellDataType type,
                                      short decimals, uint32_t locale, int32_t& count) {
    int32_t size = 0;
    char* buffer = UsableTransferBuffer(size);
    if (!buffer) return 0;
    if (m_bFirstRowNames && row == m_rcSelection.top) {
        tq::FormatFixed6(value, buffer, static_cast<size_t>(size));
        if (m_pJunction->PutLabel(HostPosition(m_lStartCol, col, m_rcSelection.left), buffer, 1)) {
            StepCursor();
            ++count;
        }
        return 1;
    }
    std::memcpy(buffer, &value, sizeof value);
    const int32_t dataRow = m_bFirstRowNames ? row - 1 : row;
    m_lCurRow = HostPosition(m_lStartRow, dataRow, m_rcSelection.top);
    m_lCurCol = HostPosition(m_lStartCol, col, m_rcSelection.left);
    CellFormatInfo info{8, decimals, locale};
    const int flags = m_pJunction->PutCellValue(m_lCurRow, m_lCurCol, buffer, type, &info);
    if (flags & 2) return 2;
    if (!(flags & 1)) return 0;
    ++count;
    StepCursor();
    return 1;
}

int32_t TQ_ExcelFilter::DeliverText(int32_t row, int32_t col, size_t length, int32_t& count) {
    char* buffer = static_cast<char*>(m_pJunction->TransferBuffer());
    if (m_bFirstRowNames && row == m_rcSelection.top) {
        if (m_pJunction->PutLabel(HostPosition(m_lStartCol, col, m_rcSelection.left), buffer, 1)) {
            StepCursor();
            ++count;
        }
        return 1;
    }
    const int32_t dataRow = m_bFirstRowNames ? row - 1 : row;
    m_lCurRow = HostPosition(m_lStartRow, dataRow, m_rcSelection.top);
    m_lCurCol = HostPosition(m_lStartCol, col, m_rcSelection.left);
    const uint16_t width = length > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(length);
    CellFormatInfo info{width, 0, m_lUserLocale};
    const int flags = m_pJunction->PutCellValue(m_lCurRow, m_lCurCol, buffer, cdtText, &info);
    if (flags & 2) return 2;
    if (!(flags & 1)) return 0;
    ++count;
    StepCursor();
    return 1;
}

int TQ_ExcelFilter::ProcessXLArray(int32_t entries, char* body, int32_t& count) {
    if (!body) return 0;
    m_bPendingString = 0;
    try {
        tq::LEReader head(body, 4);
        uint16_t row = 0, first = 0;
        head.U16(row);
        head.U16(first);
        if (!(m_rcSelection.top <= row && row <= m_rcSelection.bottom) || first > m_rcSelection.right) return 1;
        int32_t size = 0;
        char* buffer = UsableTransferBuffer(size);
        if (!buffer) return 0;
        // One locale for the record: a currency format's locale stays in
        // force for the entries after it.
        uint32_t locale = m_lUserLocale;
        for (int32_t i = 0; i < entries; ++i) {
            const int32_t col = first + i;
            if (col > m_rcSelection.right) break;
            if (col < m_rcSelection.left) continue;
            tq::LEReader entry(body + 4 + 6 * static_cast<size_t>(i), 6);
            uint16_t xf = 0;
            int32_t rk = 0;
            entry.U16(xf);
            entry.I32(rk);
            double value = tq::DecodeRk(rk);
            // An RK in the double form can spell a NaN or an infinity: no value.
            const bool finite = std::isfinite(value);
            if (!finite) {
                value = 0.0;
                xf = 0;
            }
            const XFClass& format = CachedXF(xf);
            const CellDataType type = finite ? format.type : cdtNone;
            if (finite && format.hasLocale) locale = format.localeId;
            if (tq::Is1900DateType(type)) tq::AdjustDaySixty(value);
            std::memcpy(buffer, &value, sizeof value);
            if (m_bFirstRowNames && row == m_rcSelection.top) {
                char text[400];
                tq::FormatFixed6(value, text, sizeof text);
                if (m_pJunction->PutLabel(HostPosition(m_lStartCol, col, m_rcSelection.left), text, 1)) ++count;
                StepCursor();
                continue;
            }
            const int32_t dataRow = m_bFirstRowNames ? row - 1 : row;
            m_lCurRow = HostPosition(m_lStartRow, dataRow, m_rcSelection.top);
            m_lCurCol = HostPosition(m_lStartCol, col, m_rcSelection.left);
            const short decimals = format.decimals >= 0 ? format.decimals : TQ_BaseFilter::DecimalPlaces(value);
            CellFormatInfo info{8, decimals, locale};
            const int flags = m_pJunction->PutCellValue(m_lCurRow, m_lCurCol, buffer, type, &info);
            if (flags & 2) return 1;
            if (!(flags & 1)) return 0;
            ++count;
            StepCursor();
        }
    } catch (...) {
        return 0;
    }
    return 1;
}
