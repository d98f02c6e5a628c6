// Placeholder: cell value decoding (to be implemented).
#include "tarquell/TQ_ExcelFilter.h"

int32_t TQ_ExcelFilter::ProcessXLCell(unsigned short, char*, int32_t&) { return 1; }
int32_t TQ_ExcelFilter::ProcessXLCell(unsigned short, char*, unsigned short, int32_t&) { return 1; }
int TQ_ExcelFilter::ProcessXLArray(int32_t, char*, int32_t&) { return 1; }
double TQ_ExcelFilter::xlsrk(int32_t) { return 0.0; }
double TQ_ExcelFilter::xlsfm(const char*) { return 1e300; }
double TQ_ExcelFilter::xlsbool(unsigned short) { return 1e300; }
int TQ_ExcelFilter::IsDateType1900(CellDataType) { return 0; }
int TQ_ExcelFilter::Adjust1900DateValue(double*) { return 0; }
short TQ_ExcelFilter::DecimalPlaces(double, unsigned short) { return 0; }
void TQ_ExcelFilter::GetXLPosition(unsigned short, const char*, int32_t& row, int32_t& col) { row = col = 0; }
int TQ_ExcelFilter::RowInBounds(int32_t) { return 0; }
int TQ_ExcelFilter::ColInBounds(int32_t) { return 0; }
int TQ_ExcelFilter::CellInImportRectangle(int32_t, int32_t) { return 0; }
void TQ_ExcelFilter::IncrementSSPosition() {}
void TQ_ExcelFilter::IncrementSSPositionEx(int32_t*, int32_t*) {}
int TQ_ExcelFilter::IsNextCell(int32_t, int32_t) { return 0; }
