// How every walk recognises the selected sheet's BOF. m_lCurSheet is a
// sheet-directory index: where the directory recorded that sheet's BOF
// position, the BOF at that position is the sheet, whatever kinds of sheet
// precede it. Only without a recorded position are worksheet BOFs counted.
#include "biff/biff_ids.h"
#include "excel/filter_core.h"

uint32_t tq::FilterCore::SelectedSheetOffset(const TQ_ExcelFilter& f) {
    return f.m_dwaSheetOffsets.GetAt(f.m_lCurSheet);
}

int tq::FilterCore::IsSelectedSheetBOF(const TQ_ExcelFilter& f, uint64_t position, unsigned short substreamType,
                                       int32_t& worksheetCount) {
    const uint32_t recorded = SelectedSheetOffset(f);
    if (recorded != 0) return position == recorded ? 1 : 0;
    if (substreamType == kSubstreamWorksheet) return ++worksheetCount == f.m_lCurSheet ? 1 : 0;
    // Before the first worksheet the count is -1, which selects the first BOF
    // of the stream (the workbook globals); any other sheet kind never
    // matches a worksheet's number.
    return worksheetCount == -1 && f.m_lCurSheet == -1 ? 1 : 0;
}
