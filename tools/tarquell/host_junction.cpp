#include "host_junction.h"

#include <cstring>

namespace tqcli {

HostJunction::HostJunction(const ImportRequest& request, ProgressMeter* progress)
    : TQ_Junction(1), m_request(request), m_progress(progress) {}

int HostJunction::MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const {
    // No limit of our own: the sheet's extent is never clamped. (The base
    // class would report the last worksheet size, -1 before the first.)
    rows = INT32_MAX;
    cols = INT32_MAX;
    return 1;
}

void HostJunction::ChooseSelection(RECT* selection, int32_t* sheet, int* firstRowNames) {
    *sheet = m_request.directoryIndex;
    if (m_request.haveRange) *selection = m_request.range;
    *firstRowNames = m_request.firstRowNames ? 1 : 0;
    m_selection = *selection;
    m_firstRowNames = *firstRowNames;
}

int HostJunction::SetWorksheetSize(int32_t rows, int32_t cols) {
    m_requestedRows = rows;
    m_requestedCols = cols;
    if (rows > m_request.limitRows || cols > m_request.limitCols) {
        m_refused = true;
        return 0;
    }
    Reserve();
    if (m_progress) {
        int64_t height = static_cast<int64_t>(m_selection.bottom) - m_selection.top + 1;
        m_progress->SetTotalRows(height > 0 ? height : 0);
    }
    return TQ_Junction::SetWorksheetSize(rows, cols);
}

// Room for one call per cell of the rectangle, up to a bound: a dense sheet
// then never copies its calls while they grow (untouched room costs nothing).
void HostJunction::Reserve() {
    constexpr int64_t kMostReserved = 1 << 24;
    int64_t height = static_cast<int64_t>(m_selection.bottom) - m_selection.top + 1;
    int64_t width = static_cast<int64_t>(m_selection.right) - m_selection.left + 1;
    if (height <= 0 || width <= 0) return;
    int64_t cells = height > kMostReserved / width ? kMostReserved : height * width;
    m_calls.reserve(static_cast<size_t>(cells));
}

uint64_t HostJunction::StoreText(const char* text, size_t length) {
    uint64_t offset = m_text.size();
    m_text.append(text, length);
    return offset;
}

int HostJunction::PutCellValue(int32_t row, int32_t col, void* value, CellDataType type,
                               CellFormatInfo* format) {
    HostCall call{};
    call.kind = HostCall::kCell;
    call.typeCode = static_cast<uint8_t>(type);
    call.row = row;
    call.col = col;
    if (format) {
        call.width = format->m_nWidth;
        call.decimals = format->m_nDecimals;
        call.localeId = format->m_lLocaleId;
    }
    if (type == cdtText) {
        const char* text = static_cast<const char*>(value);
        size_t length = text ? strnlen(text, static_cast<size_t>(TransferBufferSize())) : 0;
        call.textLength = static_cast<uint32_t>(length);
        call.textOffset = StoreText(text ? text : "", length);
    } else if (value) {
        std::memcpy(&call.number, value, sizeof call.number);
    }
    if (m_calls.empty()) m_firstHostRow = row;
    m_calls.push_back(call);
    if (m_progress) m_progress->Update(static_cast<int64_t>(row) - m_firstHostRow + 1);
    return 1;
}

int32_t HostJunction::PutLabel(int32_t col, const char* label, int) {
    HostCall call{};
    call.kind = HostCall::kLabel;
    call.col = col;
    size_t length = label ? strnlen(label, static_cast<size_t>(TransferBufferSize())) : 0;
    call.textLength = static_cast<uint32_t>(length);
    call.textOffset = StoreText(label ? label : "", length);
    m_calls.push_back(call);
    return 1;
}

int HostJunction::GetCellValue(int32_t, int32_t, void**, CellDataType*, CellFormatInfo*) {
    // The cells go straight to the writers; nothing is read back.
    return 0;
}

}  // namespace tqcli
