// Placeholder: shared string table (to be implemented).
#include "tarquell/TQ_ExcelFilter.h"

int TQ_ExcelFilter::ProcessSharedStringTable(IStream*, char*, unsigned short) { return 0; }
int TQ_ExcelFilter::LoadSharedString(IStream*, int32_t, char*, unsigned short&, int32_t&) { return 0; }
TQ_CString TQ_ExcelFilter::ConvertStringToMultibyte(const TQ_CString& text, unsigned short) { return text; }
int TQ_ExcelFilter::ProcessContinueRecord(IStream*, char*, unsigned short&) { return 0; }
