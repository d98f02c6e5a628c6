// Placeholder: workbook directory (to be implemented).
#include "tarquell/TQ_ExcelFilter.h"

const TQ_ExcelFilter::NamedRange* TQ_ExcelFilter::findNamedRange(const char*) { return nullptr; }
int TQ_ExcelFilter::ReadXLSheetNames(IStream*) { return 0; }
int TQ_ExcelFilter::CheckXLFilePswdProtection(IStream*) { return 0; }
