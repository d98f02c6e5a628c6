// The filter base: the file-type registry and the small utilities every
// filter shares. The members are copied as they stand (the path as all of its
// bytes); the junction is the host's and is never released here.
#include "tarquell/TQ_BaseFilter.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "compat/win_services.h"

TQ_BaseFilter::TQ_BaseFilter()
    : m_lSecondsPerDay(86400),
      m_lDate1904Offset(1462),
      m_pJunction(nullptr),
      m_szFileName{},
      m_lFileType(-1),
      m_lStartRow(0),
      m_lStartCol(0),
      m_lSheetRows(0),
      m_lSheetCols(0),
      m_lReserved1(0),
      m_rcSelection{},
      m_bInsertCells(0),
      m_bFirstRowNames(1),
      m_lReserved2(0),
      m_lReserved3(0),
      m_nSeparator(',') {
    SetRectEmpty(&m_rcSelection);
}

TQ_BaseFilter::TQ_BaseFilter(const TQ_BaseFilter&) = default;
TQ_BaseFilter& TQ_BaseFilter::operator=(const TQ_BaseFilter&) = default;
TQ_BaseFilter::~TQ_BaseFilter() {}

void TQ_BaseFilter::SetupSystemDefaults() {}
void TQ_BaseFilter::SetupSheetNames(char*, int32_t) {}

// The path is handed to the status call as UTF-16 read from UTF-8, so a path
// that is not valid UTF-8 is refused rather than looked up under another name.
int TQ_BaseFilter::VerifyFile(const char* path) {
    if (path == nullptr) return 0;
    const size_t units = std::strlen(path) + 1;
    if (units > static_cast<size_t>(INT32_MAX)) return 0;
    std::unique_ptr<char16_t[]> wide(new (std::nothrow) char16_t[units]());
    if (!wide) return 0;
    const int converted =
        MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.get(), static_cast<int>(units));
    if (converted <= 0) return 0;
    TQ_FileStatus status{};
    return TQ_wstat64i32(wide.get(), &status) == 0 ? 1 : 0;
}

int32_t TQ_BaseFilter::GetWidestString(int32_t col) {
    if (m_pJunction == nullptr) return 0;
    int32_t widest = 0;
    // 64-bit row counter: a bottom of INT32_MAX must not wrap the loop.
    for (int64_t row = m_rcSelection.top; row <= m_rcSelection.bottom; ++row) {
        void* value = nullptr;
        CellDataType type = cdtNone;
        CellFormatInfo format{};
        if (m_pJunction->GetCellValue(static_cast<int32_t>(row), col, &value, &type, &format) == 0) continue;
        if (type != cdtText || value == nullptr) continue;
        const size_t length = std::strlen(static_cast<const char*>(value));
        const int32_t clamped = length > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
        if (clamped > widest) widest = clamped;
    }
    return widest;
}

int TQ_BaseFilter::SetFileStats(int32_t, RECT&) { return 0; }
int32_t TQ_BaseFilter::ResolveWorksheetColumnType(int32_t, int32_t&, int32_t&) { return 0; }

int TQ_BaseFilter::FileTypeSupported(int32_t type) { return static_cast<uint32_t>(type) <= 19u ? 1 : 0; }
int TQ_BaseFilter::IsDatabaseType(int32_t type) { return type == 5 || type == 6 || type == 10 ? 1 : 0; }
int TQ_BaseFilter::IsTextType(int32_t type) { return type == 18 || type == 19 ? 1 : 0; }
int TQ_BaseFilter::MultiSheetFileType(int32_t type) { return type == 8 || type == 9 ? 1 : 0; }

// A row is one read of at most 1022 characters, so a longer line counts as
// several rows and a last line without a line end still counts.
int32_t TQ_BaseFilter::CountTextFileRows(const char* path) {
    if (path == nullptr) return -1;
    std::FILE* file = std::fopen(path, "rt");
    if (file == nullptr) return -1;
    char line[1024];
    int32_t rows = 0;
    while (std::fgets(line, 1023, file) != nullptr)
        if (rows < INT32_MAX) ++rows;
    std::fclose(file);
    return rows;
}
