// Placeholder: cell import loop (to be implemented).
#include "tarquell/TQ_ExcelFilter.h"

int TQ_ExcelFilter::ImportXLDataCells(IStream*) { return 0; }
int TQ_ExcelFilter::ImportXLCells(IStream*) { return 0; }
