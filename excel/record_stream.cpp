// Placeholder: BIFF record stream (to be implemented).
#include "tarquell/TQ_ExcelFilter.h"

int32_t TQ_ExcelFilter::CountCellsToImport() { return 0; }
int TQ_ExcelFilter::SeekToStreamPosition(int32_t, int) { return 0; }
char* TQ_ExcelFilter::AllocStreamBuf(IStream*) { return nullptr; }
int TQ_ExcelFilter::ReadControlBlock(IStream*, unsigned short&, unsigned short&) { return 1; }
int TQ_ExcelFilter::ReadRecordBody(IStream*, char*, unsigned short) { return tqBodyShort; }
int TQ_ExcelFilter::IsDataCellType(unsigned short) { return 0; }
int TQ_ExcelFilter::SeekPastBOF(IStream*, int32_t) { return 0; }
int TQ_ExcelFilter::GetXLSize(IStream*) { return 0; }
int TQ_ExcelFilter::XLSeekToPosition(IStream*) { return 0; }
