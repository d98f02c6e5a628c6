#include "host_junction.h"

#include <cstring>

namespace tqcli {

HostJunction::HostJunction(const ImportRequest& request, CallHandler& handler, ProgressMeter* progress,
                           CellPipeline* cells)
    : TQ_Junction(1),
      m_request(request),
      m_handler(handler),
      // A meter that does not show costs nothing per cell.
      m_progress(progress && progress->Active() ? progress : nullptr),
      m_cells(cells) {
    // Every text whole, however long. (SetExportBuffer frees the old buffer
    // first: without the memory for this one, a default-sized one cuts long texts.)
    if (!SetExportBuffer(kWholeTextBufferSize)) SetExportBuffer(4096);
}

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
    m_handler.Begin(m_selection, m_firstRowNames != 0);
}

int HostJunction::SetWorksheetSize(int32_t rows, int32_t cols) {
    m_requestedRows = rows;
    m_requestedCols = cols;
    if (rows > m_request.limitRows || cols > m_request.limitCols) {
        m_refused = true;
        return 0;
    }
    if (m_progress) {
        int64_t height = static_cast<int64_t>(m_selection.bottom) - m_selection.top + 1;
        m_progress->SetTotalRows(height > 0 ? height : 0);
    }
    return TQ_Junction::SetWorksheetSize(rows, cols);
}

int HostJunction::PutCellValue(int32_t row, int32_t col, void* value, CellDataType type,
                               CellFormatInfo* format) {
    // Most cells of `cat`: a number, straight into the batch. The rest (and
    // a number that needs a hand-over) out of line, so that this path calls
    // nothing and saves no registers.
    if (m_cells && !m_progress && type != cdtText && value) {
        double number;
        std::memcpy(&number, value, sizeof number);
        if (m_cells->TryPutNumber(row, col, type, number)) return 1;
    }
    return OtherCell(row, col, value, type, format);
}

int HostJunction::OtherCell(int32_t row, int32_t col, void* value, CellDataType type, CellFormatInfo* format) {
    if (m_progress) NoteProgress(row);
    if (!m_cells) return HandOver(row, col, value, type, format);
    // `cat`: no call record, only what the table needs.
    double number = 0;
    std::string_view text;
    if (type == cdtText) {
        if (value) text = CellText(static_cast<const char*>(value), format);
    } else if (value) {
        std::memcpy(&number, value, sizeof number);
    }
    if (m_cells->Put(row, col, type, number, text)) return 1;
    m_tableRefused = true;
    return 0;
}

void HostJunction::NoteProgress(int32_t row) {
    if (!m_haveCell) {
        m_haveCell = true;
        m_firstHostRow = row;
    }
    m_progress->Update(static_cast<int64_t>(row) - m_firstHostRow + 1);
}

int HostJunction::HandOver(int32_t row, int32_t col, void* value, CellDataType type, CellFormatInfo* format) {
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
    std::string_view text;
    if (type == cdtText) {
        if (value) text = TransferText(static_cast<const char*>(value));
        call.textLength = static_cast<uint32_t>(text.size());
    } else if (value) {
        std::memcpy(&call.number, value, sizeof call.number);
    }
    return m_handler.Cell(call, text) ? 1 : 0;
}

int32_t HostJunction::PutLabel(int32_t col, const char* label, int) {
    HostCall call{};
    call.kind = HostCall::kLabel;
    call.col = col;
    std::string_view text;
    if (label) text = TransferText(label);
    call.textLength = static_cast<uint32_t>(text.size());
    m_handler.Label(call, text);
    return 1;
}

// A text cell's width is its byte length: taken when the NUL stands right
// there (the one load checks it), else the text is measured.
std::string_view HostJunction::CellText(const char* chars, const CellFormatInfo* format) const {
    if (format != nullptr && format->m_nWidth < 0xFFFF && format->m_nWidth < m_lTransferBufferSize &&
        chars[format->m_nWidth] == '\0') {
        return std::string_view(chars, format->m_nWidth);
    }
    return TransferText(chars);
}

std::string_view HostJunction::TransferText(const char* chars) const {
    return std::string_view(chars, strnlen(chars, static_cast<size_t>(TransferBufferSize())));
}

int HostJunction::GetCellValue(int32_t, int32_t, void**, CellDataType*, CellFormatInfo*) {
    // The cells go straight to the writers; nothing is read back.
    return 0;
}

}  // namespace tqcli
