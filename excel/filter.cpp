// The Excel filter object: construction and destruction with the COM
// start-up, the file-type registry, the pass wrappers and the host's ways to
// learn and pick a sheet.
#include <cstring>
#include <new>

#include "excel/detection.h"
#include "excel/encryption/workbook_encryption.h"
#include "excel/filter_core.h"
#include "compat/win_services.h"
#include "tarquell/TQ_ExcelFilter.h"

TQ_LastErrorState TQ_ExcelFilter::s_hrLastErrorState;

namespace {

// What this thread last wrote to an error state, and to which one.
struct ThreadsLastWrite {
    const TQ_LastErrorState* state = nullptr;
    HRESULT hr = 0;
};
// One slot per thread, shared by every error state: a write to a second state displaces what the
// thread remembered of the first.
thread_local ThreadsLastWrite t_lastWrite;

}  // namespace

// A thread whose last write went to this state reads its own value back, even if another thread
// has stored a different one since. Any other thread gets the most recent value stored in m_hr.
TQ_LastErrorState::operator HRESULT() const {
    return t_lastWrite.state == this ? t_lastWrite.hr : m_hr.load(std::memory_order_relaxed);
}

TQ_LastErrorState& TQ_LastErrorState::operator=(HRESULT hr) {
    m_hr.store(hr, std::memory_order_relaxed);
    t_lastWrite = ThreadsLastWrite{this, hr};
    return *this;
}

// Rows: file types 0 to 19; columns: import, export. Only the two workbook
// types import, and nothing exports.
const int TQ_ExcelFilter::s_bSupportedFileTypes[20][2] = {
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 0},
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
};

const char* const TQ_ExcelFilter::s_XLStreamNames[2] = {"Book", "Workbook"};

TQ_ExcelFilter::NamedRange::NamedRange(const std::string& name, int32_t sheet, int32_t firstRow,
                                       int32_t firstCol, int32_t lastRow, int32_t lastCol)
    : m_sName(name), m_lSheet(sheet), m_lFirstRow(firstRow), m_lFirstCol(firstCol), m_lLastRow(lastRow),
      m_lLastCol(lastCol) {}

TQ_ExcelFilter::TQ_ExcelFilter()
    : m_bBiff5Stream(0), m_bBiff8Stream(0), m_lSheetCount(-1), m_lCurSheet(0), m_lCodePage(0),
      m_pStorage(nullptr), m_lGlobalsPos(0), m_hrCoInit(E_FAIL), m_lDateMode(0), m_lCurRow(0), m_lCurCol(0),
      m_lSSRow(-1), m_lSSCol(-1), m_pState(new tq::FilterState) {
    m_aXLFormats.DeleteAllElements();
    m_aXFFormats.DeleteAllElements();
    m_hrCoInit = CoInitialize(nullptr);
}

// The storage and the encryption are let go before CoUninitialize, because COM objects must not be
// released after COM has shut down on the thread. SetFilePassword(nullptr) does double duty here:
// it wipes the password and drops the encryption. CoUninitialize runs only if the constructor's
// CoInitialize counted as a start, which keeps the two calls balanced.
TQ_ExcelFilter::~TQ_ExcelFilter() {
    tq::FilterCore::ReleaseStorage(*this);
    SetFilePassword(nullptr);
    if (tq::ComStarted(m_hrCoInit)) CoUninitialize();
    m_vExternSheets.clear();
    m_vNamedRanges.clear();
    m_aXFFormats.DeleteAllElements();
    m_aXLFormats.DeleteAllElements();
    m_dwaSheetOffsets.RemoveAll();
    m_waSheetIndex.RemoveAll();
    m_saSheetNames.RemoveAll();
    m_saSharedStrings.RemoveAll();
}

int TQ_ExcelFilter::FileTypeSupported(int32_t fileType, OperationType op) {
    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is
    // above 19. The table below is then indexed only within its 20 rows.
    if (static_cast<uint32_t>(fileType) > 19u) return 0;
    if (op != otImport && op != otExport) return 0;
    return s_bSupportedFileTypes[fileType][op];
}

int32_t TQ_ExcelFilter::DoExport(int32_t, TQ_Junction*, const char*, const RECT*, unsigned int) { return -16; }

// This and the similar wrappers below differ only in the member function they hand to
// AccessExcelFile, and they return its result unchanged.
int TQ_ExcelFilter::ImportExcel() { return AccessExcelFile(m_szFileName, &TQ_ExcelFilter::ImportXLCells); }

int TQ_ExcelFilter::ReadGlobalData() { return AccessExcelFile(m_szFileName, &TQ_ExcelFilter::ReadXLGlobalData); }

int TQ_ExcelFilter::ImportExcelData() {
    return AccessExcelFile(m_szFileName, &TQ_ExcelFilter::ImportXLDataCells);
}

int TQ_ExcelFilter::ReadSheetNames() { return AccessExcelFile(m_szFileName, &TQ_ExcelFilter::ReadXLSheetNames); }

int TQ_ExcelFilter::GetExcelExtent() { return AccessExcelFile(m_szFileName, &TQ_ExcelFilter::GetXLSize); }

// Replaces the held password with a private copy of `utf8`; null just clears it. The pointer and
// length are reset before anything can return, so a failed allocation leaves the filter with no
// password rather than a stale one.
void TQ_ExcelFilter::SetFilePassword(const char* utf8) {
    tq::FilterState& state = *m_pState;
    if (state.m_pszFilePassword != nullptr) {
        // Wiped before the delete, since freed heap memory keeps its contents. The stored length
        // leaves out the terminator.
        tq::WipeSecret(state.m_pszFilePassword, state.m_nFilePasswordBytes);
        delete[] state.m_pszFilePassword;
    }
    state.m_pszFilePassword = nullptr;
    state.m_nFilePasswordBytes = 0;
    // What a probe found was found with the old password.
    tq::FilterCore::DropEncryption(*this);
    if (utf8 == nullptr) return;
    const size_t bytes = std::strlen(utf8);
    state.m_pszFilePassword = new (std::nothrow) char[bytes + 1];
    if (state.m_pszFilePassword == nullptr) return;
    std::memcpy(state.m_pszFilePassword, utf8, bytes + 1);
    state.m_nFilePasswordBytes = bytes;
}

// Passing no reader opens the workbook without running a pass over it, which is enough to learn
// its encryption. `state` is cleared first, so it stays all zero both when 0 is returned for a
// failed open and when 1 is returned for a workbook with no encryption found.
int TQ_ExcelFilter::GetFileEncryption(const char* path, TQ_FileEncryption& state) {
    state = TQ_FileEncryption{};
    if (!AccessExcelFile(path, nullptr)) return 0;
    const tq::WorkbookEncryption* encryption = m_pState->m_pEncryption.get();
    if (encryption == nullptr) return 1;
    const tq::FilePassInfo& info = encryption->Info();
    state.scheme = info.scheme;
    state.versionMajor = info.versionMajor;
    state.versionMinor = info.versionMinor;
    state.keyBits = static_cast<int32_t>(info.keyBits);
    state.opened = encryption->Opened() ? 1 : 0;
    state.defaultPassword = encryption->OpenedWithDefault() ? 1 : 0;
    return 1;
}

int TQ_ExcelFilter::IsFilePswdProtected(const char* path) {
    return AccessExcelFile(path, &TQ_ExcelFilter::CheckXLFilePswdProtection);
}

// The raw worksheet test runs only when no workbook stream was detected. The result is 0 for a
// detected stream, the raw test's own nonzero value if it recognises the data, and -16 if neither
// does.
short TQ_ExcelFilter::IsExcelFileEx() {
    const tq::FilterState& state = *m_pState;
    const tq::WorkbookSource source{m_szFileName, state.m_pMemoryData, state.m_nMemorySize};
    if (tq::DetectWorkbookStream(source, {xlBook, xlWorkbook}, &OpenExcelStream) == 0) return 0;
    const short raw = state.m_pMemoryData != nullptr ? tq::RawWorksheetTest(state.m_pMemoryData, state.m_nMemorySize)
                                                     : IsLTExcel5FileEx(m_szFileName);
    return raw != 0 ? raw : -16;
}

int TQ_ExcelFilter::IsExcelFile() {
    const tq::WorkbookSource source{m_szFileName, m_pState->m_pMemoryData, m_pState->m_nMemorySize};
    return tq::DetectWorkbookStream(source, {xlBook, xlWorkbook}, &OpenExcelStream) == 0 ? 1 : 0;
}

// Only the pointer is stored, so the caller's block must stay valid for as long as the filter
// reads from it. Null data forces the size to 0 and makes WorkbookInMemory false.
void TQ_ExcelFilter::SetWorkbookInMemory(const void* data, size_t size) {
    // A storage held open, and the encryption found in it, belong to the
    // source they were opened on.
    tq::FilterCore::ReleaseStorage(*this);
    tq::FilterCore::DropEncryption(*this);
    m_pState->m_pMemoryData = data;
    m_pState->m_nMemorySize = data != nullptr ? size : 0;
}

bool TQ_ExcelFilter::WorkbookInMemory() const { return m_pState->m_pMemoryData != nullptr; }

int TQ_ExcelFilter::SetFileStats(int32_t sheet, RECT& extent) {
    SetRectEmpty(&extent);
    if (sheet < 0 || sheet >= m_waSheetIndex.GetSize()) return 0;
    // `sheet` is a position in m_waSheetIndex, and the entry found there is what selects the
    // sheet. The selection stays in m_lCurSheet after the call, whether or not the pass succeeds.
    m_lCurSheet = m_waSheetIndex.GetAt(sheet);
    const int result = AccessExcelFile(m_szFileName, &TQ_ExcelFilter::GetXLSize);
    if (result == 0) return 0;
    extent = m_rcSelection;
    return result;
}

// Writes the names one after another, each ended by a zero, with one more zero closing the list.
// "A" and "BC" need 6 bytes: A, 0, B, C, 0, 0. With no names the buffer holds just an empty
// string.
void TQ_ExcelFilter::SetupSheetNames(char* buffer, int32_t bufferSize) {
    if (buffer == nullptr || bufferSize < 1) return;
    buffer[0] = '\0';
    int64_t position = 0;
    const int count = m_saSheetNames.GetSize();
    for (int i = 0; i < count; ++i) {
        int length = 0;
        const char* name = m_saSheetNames.GetText(i, &length);
        // The 2 covers the name's own zero and the closing one, so the final write below stays
        // inside the buffer. The first name that does not fit ends the list whole, never cut
        // short: in 5 bytes "A" fits, but "BC" would need 2 + 2 + 2 = 6.
        if (position + length + 2 > bufferSize) break;
        std::memcpy(buffer + position, name, static_cast<size_t>(length));
        buffer[position + length] = '\0';
        position += length + 1;
    }
    buffer[position] = '\0';
}

// Turns code page values into ones Windows knows: 1200 is UTF-16, 10000 is Mac Roman and 1252 is
// Western European. A value not listed passes through unchecked.
int32_t TQ_ExcelFilter::ConversionCodePage(int32_t codePage) {
    switch (codePage) {
        case 0: return 1252;
        case 21010: return 1200;
        case 32768: return 10000;
        case 32769: return 1252;
        default: return codePage;
    }
}
