// Placeholder: workbook detection and stream opening (to be implemented).
#include "tarquell/TQ_ExcelFilter.h"

int TQ_ExcelFilter::IsExcel5File(const char*) { return 0; }
int TQ_ExcelFilter::IsExcel8File(const char*) { return 0; }
short TQ_ExcelFilter::IsExcelFileEx(const char*, int32_t) { return -12; }
unsigned int TQ_ExcelFilter::IsExcel5StreamNewer(const char*) { return 2; }
short TQ_ExcelFilter::IsExcelFileEx(const char*, XLFileStreamTypes) { return -12; }
short TQ_ExcelFilter::IsLTExcel5FileEx(const char*) { return -12; }
short TQ_ExcelFilter::TryOpen(FILE** file, const char*) {
    *file = nullptr;
    return -13;
}
HRESULT TQ_ExcelFilter::OpenExcelStream(const unsigned int&, XLFileStreamTypes, IStorage*, IStream**) {
    return E_NOTIMPL;
}
int TQ_ExcelFilter::GetExcelStreamModTime(IStream**, FILETIME*) { return 0; }
HRESULT TQ_ExcelFilter::OpenExcelStorageAndStream(const char*, XLFileStreamTypes, IStorage**, IStream**) {
    return E_NOTIMPL;
}
