// Where a cell record lies: its sheet position, the import-rectangle tests,
// and the cell cursor that classes derived from the filter may consult.
#include "excel/cells/cell_path.h"
#include "biff/le_reader.h"
#include "tarquell/TQ_ExcelFilter.h"

// A null body, or an id that IsDataCellType refuses, leaves the position at (0, 0). Otherwise the
// first four bytes of the body hold the row and then the column, 16 bits each, low byte first: 05
// 00 02 00 gives row 5, column 2.
void TQ_ExcelFilter::GetXLPosition(unsigned short id, const char* body, int32_t& row, int32_t& col) {
    row = 0;
    col = 0;
    if (!body || !IsDataCellType(id)) return;
    tq::LEReader r(body, 4);
    uint16_t r16 = 0, c16 = 0;
    r.U16(r16);
    r.U16(c16);
    row = r16;
    col = c16;
}

int TQ_ExcelFilter::RowInBounds(int32_t row) {
    return m_rcSelection.top <= row && row <= m_rcSelection.bottom ? 1 : 0;
}

int TQ_ExcelFilter::ColInBounds(int32_t col) {
    return m_rcSelection.left <= col && col <= m_rcSelection.right ? 1 : 0;
}

int TQ_ExcelFilter::CellInImportRectangle(int32_t row, int32_t col) {
    return RowInBounds(row) && ColInBounds(col) ? 1 : 0;
}

void TQ_ExcelFilter::IncrementSSPosition() { tq::FilterCore::StepCursor(*this); }

// Steps copies of the cursor, so m_lSSRow and m_lSSCol stay put.
void TQ_ExcelFilter::IncrementSSPositionEx(int32_t* row, int32_t* col) {
    int32_t nextRow = m_lSSRow, nextCol = m_lSSCol;
    tq::NextCursor(nextRow, nextCol, int64_t{m_lSheetCols} - 1);
    *row = nextRow;
    *col = nextCol;
}

int TQ_ExcelFilter::IsNextCell(int32_t row, int32_t col) {
    // The cursor counts from the selection's corner, so the sheet cell is made relative to it, in
    // 64 bits to avoid overflow. With top 2 and left 1, sheet cell (2, 5) becomes (0, 4), which
    // follows cursor (0, 3) on a sheet of ten columns.
    const int64_t dr = int64_t{row} - m_rcSelection.top;
    const int64_t dc = int64_t{col} - m_rcSelection.left;
    if (m_lSSRow == -1) return dc == 0 ? 1 : 0;
    if (int64_t{m_lSSCol} < int64_t{m_lSheetCols} - 1) return m_lSSRow == dr && int64_t{m_lSSCol} + 1 == dc ? 1 : 0;
    return int64_t{m_lSSRow} + 1 == dr && dc == 0 ? 1 : 0;
}
