// How every walk recognises the selected sheet's BOF. m_lCurSheet is a
// sheet-directory index: where the directory recorded that sheet's BOF
// position, the BOF at that position is the sheet, whatever kinds of sheet
// precede it. Only without a recorded position are worksheet BOFs counted.
#include "biff/biff_ids.h"
#include "tarquell/TQ_ExcelFilter.h"

uint32_t TQ_ExcelFilter::SelectedSheetOffset() const { return m_dwaSheetOffsets.GetAt(m_lCurSheet); }

int TQ_ExcelFilter::IsSelectedSheetBOF(uint64_t position, unsigned short substreamType,
                                       int32_t& worksheetCount) const {
    const uint32_t recorded = SelectedSheetOffset();
    if (recorded != 0) return position == recorded ? 1 : 0;
    if (substreamType == tq::kSubstreamWorksheet) return ++worksheetCount == m_lCurSheet ? 1 : 0;
    // Before the first worksheet the count is -1, which selects the first BOF
    // of the stream (the workbook globals); any other sheet kind never
    // matches a worksheet's number.
    return worksheetCount == -1 && m_lCurSheet == -1 ? 1 : 0;
}
