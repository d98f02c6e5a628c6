// Placeholder implementation (to be replaced).
#include "tarquell/TQ_BaseFilter.h"

// 86400 is 24 * 60 * 60. 1462 is the serial number of 1 January 1904 in the 1900 date system,
// which is day 0 in the 1904 one: four years of 365 days, the 29 February 1900 that the older
// system counts, and 1 because it starts at 1. The separator 44 is the ASCII comma.
TQ_BaseFilter::TQ_BaseFilter()
    : m_lSecondsPerDay(86400), m_lDate1904Offset(1462), m_pJunction(nullptr), m_szFileName{},
      m_lFileType(-1), m_lStartRow(0), m_lStartCol(0), m_lSheetRows(0), m_lSheetCols(0), m_lReserved1(0),
      m_rcSelection{}, m_bInsertCells(0), m_bFirstRowNames(1), m_lReserved2(0), m_lReserved3(0),
      m_nSeparator(44) {}
// Copies member by member, so both objects then refer to the same junction.
TQ_BaseFilter::TQ_BaseFilter(const TQ_BaseFilter&) = default;
TQ_BaseFilter& TQ_BaseFilter::operator=(const TQ_BaseFilter&) = default;
TQ_BaseFilter::~TQ_BaseFilter() {}
void TQ_BaseFilter::SetupSystemDefaults() {}
void TQ_BaseFilter::SetupSheetNames(char*, int32_t) {}
int TQ_BaseFilter::VerifyFile(const char*) { return 0; }
int32_t TQ_BaseFilter::GetWidestString(int32_t) { return 0; }
int TQ_BaseFilter::SetFileStats(int32_t, RECT&) { return 0; }
int32_t TQ_BaseFilter::ResolveWorksheetColumnType(int32_t, int32_t&, int32_t&) { return 0; }
int TQ_BaseFilter::FileTypeSupported(int32_t) { return 0; }
int TQ_BaseFilter::IsDatabaseType(int32_t) { return 0; }
int TQ_BaseFilter::IsTextType(int32_t) { return 0; }
int TQ_BaseFilter::MultiSheetFileType(int32_t) { return 0; }
int32_t TQ_BaseFilter::CountTextFileRows(const char*) { return -1; }
short TQ_BaseFilter::DecimalPlaces(double) { return 0; }
