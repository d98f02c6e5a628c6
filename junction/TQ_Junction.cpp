// Placeholder implementation (to be replaced).
#include "tarquell/TQ_Junction.h"

// One value for the whole process: a change through any junction's setter is seen by all of them,
// and nothing here guards it against concurrent use.
int32_t TQ_Junction::s_nNumericFormattingWidth = 16;

// Row and column limits start at -1, which no real count can equal. 86400 is 24 * 60 * 60, and
// 1462 is the number of days between the serials of the 1900 and 1904 date systems.
TQ_Junction::TQ_Junction(int nonInteractive)
    : m_lMaxRows(-1), m_lMaxCols(-1), m_bNonInteractive(nonInteractive), m_nState(0),
      m_pTransferBuffer(nullptr), m_lTransferBufferSize(0), m_dSecondsPerDay(86400.0),
      m_dDate1904Offset(1462.0) {}
// Delegates to the main constructor, so a copy takes over only the interactive flag. Its transfer
// buffer starts null instead of sharing the source's pointer.
TQ_Junction::TQ_Junction(const TQ_Junction& other) : TQ_Junction(other.m_bNonInteractive) {}
TQ_Junction& TQ_Junction::operator=(const TQ_Junction&) { return *this; }
TQ_Junction::~TQ_Junction() {}
int TQ_Junction::SetWorksheetSize(int32_t, int32_t) { return 1; }
int32_t TQ_Junction::PutLabel(int32_t, const char*, int) { return 0; }
int32_t TQ_Junction::GetLabel(int32_t, char*, int32_t, int) { return 0; }
void TQ_Junction::PreColumnScan() {}
short TQ_Junction::PostColumnScan(CellDataType*, TQ_Format*, int32_t*, int32_t*, int32_t*, short*) { return 0; }
int TQ_Junction::WorkSheetExtents(int32_t&, int32_t&) const { return 1; }
int TQ_Junction::MaxWorkSheetExtents(uint32_t&, uint32_t&) const { return 1; }
void TQ_Junction::SelectionRect(RECT*) const {}
void TQ_Junction::CurrentCellPos(POINT*) const {}
int TQ_Junction::InsertCellRect(const RECT*) { return 0; }
// Callers must be ready for a null path.
const char* TQ_Junction::PrefsFilePath() { return nullptr; }
void TQ_Junction::ChooseSelection(RECT*, int32_t*, int*) {}
int TQ_Junction::GetState() { return m_nState; }
int TQ_Junction::SetState(int state) { return state; }
int TQ_Junction::RunInteractive() const { return 0; }
// Null after construction, with a matching size of 0, so test the pointer before using it.
void* TQ_Junction::TransferBuffer() const { return m_pTransferBuffer; }
int32_t TQ_Junction::TransferBufferSize() const { return m_lTransferBufferSize; }
int TQ_Junction::SetExportBuffer(int32_t) { return 0; }
int TQ_Junction::IsDateType(CellDataType) const { return 0; }
int32_t TQ_Junction::NumericFormattingWidth() { return s_nNumericFormattingWidth; }
void TQ_Junction::SetNumericFormattingWidth(int32_t width) { s_nNumericFormattingWidth = width; }
bool TQ_Junction::IsRectNormalized(const RECT&) { return false; }
bool TQ_Junction::IsRectASubset(const RECT&, const RECT&) { return false; }
