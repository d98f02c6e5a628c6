// Placeholder: number formats and cell-type classification (to be implemented).
#include "tarquell/TQ_ExcelFilter.h"

int TQ_ExcelFilter::ReadXLGlobalData(IStream*) { return 0; }
int TQ_ExcelFilter::ProcessFormatRecord(int32_t, const char*) { return 0; }
int TQ_ExcelFilter::ProcessFormatRecord(int32_t, const char*, unsigned short) { return 0; }
CellDataType TQ_ExcelFilter::SetCellTypeFromFormat(int32_t, uint32_t*) { return cdtNumber; }
const TQ_ExcelFilter::XFClass& TQ_ExcelFilter::ClassifyXF(unsigned short) {
    static const XFClass none{cdtNumber, 0, -1, 0, 1};
    return none;
}
void TQ_ExcelFilter::ResetWorkbookState() {}
