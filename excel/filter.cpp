// Placeholder: filter object and import driver (to be implemented).
#include "tarquell/TQ_ExcelFilter.h"

TQ_LastErrorState TQ_ExcelFilter::s_hrLastErrorState;
const int TQ_ExcelFilter::s_bSupportedFileTypes[20][2] = {};
const char* const TQ_ExcelFilter::s_XLStreamNames[2] = {"Book", "Workbook"};

TQ_ExcelFilter::NamedRange::NamedRange(const std::string& name, int32_t sheet, int32_t firstRow,
                                       int32_t firstCol, int32_t lastRow, int32_t lastCol)
    : m_sName(name), m_lSheet(sheet), m_lFirstRow(firstRow), m_lFirstCol(firstCol), m_lLastRow(lastRow),
      m_lLastCol(lastCol) {}

TQ_ExcelFilter::TQ_ExcelFilter()
    : m_bBiff5Stream(0), m_bBiff8Stream(0), m_lSheetCount(-1), m_lCurSheet(0), m_lCodePage(0),
      m_pStorage(nullptr), m_lGlobalsPos(0), m_hrCoInit(S_OK), m_lDateMode(0), m_lCurRow(0), m_lCurCol(0),
      m_lSSRow(-1), m_lSSCol(-1), m_szStoragePath{}, m_bFilePassword(0), m_lClassDateMode(0),
      m_lUserLocale(0x0409), m_lPendingRow(-1), m_lPendingCol(-1), m_nPendingXF(0), m_bPendingString(0) {}
TQ_ExcelFilter::~TQ_ExcelFilter() {}
void TQ_ExcelFilter::SetupSheetNames(char*, int32_t) {}
int TQ_ExcelFilter::SetFileStats(int32_t, RECT&) { return 0; }
int32_t TQ_ExcelFilter::DoImport(int32_t, TQ_Junction*, const char*, int32_t, int32_t) { return -16; }
int32_t TQ_ExcelFilter::DoExport(int32_t, TQ_Junction*, const char*, const RECT*, unsigned int) { return -16; }
int TQ_ExcelFilter::ImportExcel() { return 0; }
int TQ_ExcelFilter::ReadGlobalData() { return 0; }
int TQ_ExcelFilter::ImportExcelData() { return 0; }
int TQ_ExcelFilter::AccessExcelFile(const char*, Pass) { return 0; }
int TQ_ExcelFilter::FileTypeSupported(int32_t, OperationType) { return 0; }
int32_t TQ_ExcelFilter::TQ_Excel_Import() { return -16; }
int TQ_ExcelFilter::ReadSheetNames() { return 0; }
int TQ_ExcelFilter::GetExcelExtent() { return 0; }
int TQ_ExcelFilter::IsFilePswdProtected(const char*) { return 0; }
short TQ_ExcelFilter::IsExcelFileEx() { return -12; }
int TQ_ExcelFilter::IsExcelFile() { return 0; }
