// The junction owns its transfer buffer alone: a copy gets a buffer of its
// own, and a buffer that cannot be obtained leaves the junction with none
// (size 0) rather than an exception escaping into the host.
#include "tarquell/TQ_Junction.h"

#include <cstring>
#include <new>

#include "compat/win_services.h"

namespace {

// Size in bytes of the buffer each newly constructed junction asks for; SetExportBuffer can
// replace it later.
constexpr int32_t kDefaultTransferBufferSize = 4096;

// A zeroed buffer, or null when the size is not positive or memory is short.
char* NewTransferBuffer(int32_t size) {
    // A negative size must stop here, since the cast to size_t below would turn it into a huge
    // request.
    if (size <= 0) return nullptr;
    return new (std::nothrow) char[static_cast<size_t>(size)]();
}

}  // namespace

// One width shared by all junctions, 16 until SetNumericFormattingWidth changes it.
std::atomic<int32_t> TQ_Junction::s_nNumericFormattingWidth{16};

TQ_Junction::TQ_Junction(int nonInteractive)
    : m_lMaxRows(-1),
      m_lMaxCols(-1),
      m_bNonInteractive(nonInteractive),
      m_nState(0),
      m_pTransferBuffer(nullptr),
      m_lTransferBufferSize(0),
      m_dSecondsPerDay(86400.0),
      m_dDate1904Offset(1462.0) {
    // The initializers must have nulled the pointer first, because this call deletes whatever it
    // holds. Its result is ignored: a failed allocation leaves a usable junction with a null
    // buffer and size 0.
    SetExportBuffer(kDefaultTransferBufferSize);
}

TQ_Junction::TQ_Junction(const TQ_Junction& other)
    : m_lMaxRows(other.m_lMaxRows),
      m_lMaxCols(other.m_lMaxCols),
      m_bNonInteractive(other.m_bNonInteractive),
      m_nState(other.m_nState),
      m_pTransferBuffer(nullptr),
      m_lTransferBufferSize(0),
      m_dSecondsPerDay(other.m_dSecondsPerDay),
      m_dDate1904Offset(other.m_dDate1904Offset) {
    // A source without a buffer asks for 0 bytes and gets null. Null or failed, the copy then
    // keeps the null pointer and size 0 set above, so pointer and size always agree.
    char* copy = NewTransferBuffer(other.m_pTransferBuffer != nullptr ? other.m_lTransferBufferSize : 0);
    if (copy != nullptr) {
        std::memcpy(copy, other.m_pTransferBuffer, static_cast<size_t>(other.m_lTransferBufferSize));
        m_pTransferBuffer = copy;
        m_lTransferBufferSize = other.m_lTransferBufferSize;
    }
}

TQ_Junction& TQ_Junction::operator=(const TQ_Junction& other) {
    if (this == &other) return *this;
    // The new buffer is filled before the old one goes. If the allocation fails, the assignment
    // still goes through: the old buffer is dropped, the size becomes 0 and the other fields are
    // copied.
    char* copy = NewTransferBuffer(other.m_pTransferBuffer != nullptr ? other.m_lTransferBufferSize : 0);
    if (copy != nullptr)
        std::memcpy(copy, other.m_pTransferBuffer, static_cast<size_t>(other.m_lTransferBufferSize));
    delete[] static_cast<char*>(m_pTransferBuffer);
    m_pTransferBuffer = copy;
    m_lTransferBufferSize = copy != nullptr ? other.m_lTransferBufferSize : 0;
    m_lMaxRows = other.m_lMaxRows;
    m_lMaxCols = other.m_lMaxCols;
    m_bNonInteractive = other.m_bNonInteractive;
    m_nState = other.m_nState;
    m_dSecondsPerDay = other.m_dSecondsPerDay;
    m_dDate1904Offset = other.m_dDate1904Offset;
    return *this;
}

TQ_Junction::~TQ_Junction() {
    // The member is an untyped pointer, so it is cast back to the char array type it was allocated
    // as.
    delete[] static_cast<char*>(m_pTransferBuffer);
    m_pTransferBuffer = nullptr;
}

int TQ_Junction::SetWorksheetSize(int32_t rows, int32_t cols) {
    // Limits are stored unchecked; a negative value comes back from MaxWorkSheetExtents as a large
    // unsigned one.
    m_lMaxRows = rows;
    m_lMaxCols = cols;
    return 1;
}

int32_t TQ_Junction::PutLabel(int32_t, const char*, int) { return 0; }
int32_t TQ_Junction::GetLabel(int32_t, char*, int32_t, int) { return 0; }
void TQ_Junction::PreColumnScan() {}
short TQ_Junction::PostColumnScan(CellDataType*, TQ_Format*, int32_t*, int32_t*, int32_t*, short*) { return 0; }

// Reports success with a 0 by 0 extent, whatever limits SetWorksheetSize stored.
int TQ_Junction::WorkSheetExtents(int32_t& rows, int32_t& cols) const {
    rows = 0;
    cols = 0;
    return 1;
}

// The stored -1 of a new junction reads as "no limit" (0xFFFFFFFF).
int TQ_Junction::MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const {
    rows = static_cast<uint32_t>(m_lMaxRows);
    cols = static_cast<uint32_t>(m_lMaxCols);
    return 1;
}

void TQ_Junction::SelectionRect(RECT* rect) const { SetRectEmpty(rect); }

void TQ_Junction::CurrentCellPos(POINT* pos) const {
    if (pos == nullptr) return;
    pos->x = 0;
    pos->y = 0;
}

int TQ_Junction::InsertCellRect(const RECT*) { return 0; }
const char* TQ_Junction::PrefsFilePath() { return nullptr; }
void TQ_Junction::ChooseSelection(RECT*, int32_t*, int*) {}

int TQ_Junction::GetState() { return m_nState; }

// Hands back the replaced state, so a caller can restore it afterwards.
int TQ_Junction::SetState(int state) {
    const int previous = m_nState;
    m_nState = state;
    return previous;
}

int TQ_Junction::RunInteractive() const { return m_bNonInteractive == 0 ? 1 : 0; }
void* TQ_Junction::TransferBuffer() const { return m_pTransferBuffer; }
int32_t TQ_Junction::TransferBufferSize() const { return m_lTransferBufferSize; }

// The old buffer is freed first, so its content is lost and pointers from TransferBuffer become
// invalid even when the new allocation fails. A size of 0 or less just drops the buffer and
// returns 0.
int TQ_Junction::SetExportBuffer(int32_t size) {
    delete[] static_cast<char*>(m_pTransferBuffer);
    m_pTransferBuffer = NewTransferBuffer(size);
    m_lTransferBufferSize = m_pTransferBuffer != nullptr ? size : 0;
    return m_pTransferBuffer != nullptr ? 1 : 0;
}

int TQ_Junction::IsDateType(CellDataType type) const {
    // The range test depends on the order of the enum's values: a type numbered between the two
    // ends counts as a date.
    return type == cdtReserved4 || (type >= cdtDate && type <= cdtDateTimeBuiltin1904) ? 1 : 0;
}

int32_t TQ_Junction::NumericFormattingWidth() {
    // Relaxed order keeps the read itself whole but orders no other data between threads.
    return s_nNumericFormattingWidth.load(std::memory_order_relaxed);
}
void TQ_Junction::SetNumericFormattingWidth(int32_t width) {
    s_nNumericFormattingWidth.store(width, std::memory_order_relaxed);
}

bool TQ_Junction::IsRectNormalized(const RECT& r) {
    // Equal edges pass, so an all-zero rectangle is normalized, while a left or top of -1 is not.
    return r.left >= 0 && r.left <= r.right && r.top >= 0 && r.top <= r.bottom;
}

bool TQ_Junction::IsRectASubset(const RECT& outer, const RECT& inner) {
    if (!IsRectNormalized(outer) || !IsRectNormalized(inner)) return false;
    // Edges are inclusive: with outer columns 0 to 9, inner columns 3 to 9 fit and 3 to 10 do not.
    return outer.left <= inner.left && inner.left <= outer.right && inner.right <= outer.right &&
           outer.top <= inner.top && inner.top <= outer.bottom && inner.bottom <= outer.bottom;
}
