// Workbook detection and stream opening: a workbook of Excel 5 or later is a
// compound file holding a "Book" (BIFF5) or "Workbook" (BIFF8) stream; older
// raw BIFF2-BIFF4 worksheets are recognised by their first record so that
// callers can refuse them.
#include <cstdio>

#include "biff/biff_ids.h"
#include "excel/detection.h"
#include "biff/le_reader.h"
#include "biff/record_reader.h"
#include "excel/wide_path.h"
#include "compat/win_services.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace {

// Bits of the `versions` argument of IsExcelFileEx: 0x18 accepts a workbook with either stream
// name, and raw worksheets need all three low bits.
constexpr int32_t kAcceptRaw = 0x07;
constexpr int32_t kAcceptBiff5 = 0x08;
constexpr int32_t kAcceptBiff8 = 0x10;

using tq::ComStarted;
using tq::kWorkbookStreamMode;

// Missing paths and directories are "no file"; anything else that exists but
// will not open is "cannot be opened".
short ClassifyUnopenable(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return -11;
    return -13;
}

bool IsDirectory(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The first record of a raw BIFF2-BIFF4 worksheet, in the first
// kRawHeadBytes bytes of a file: a BOF with the length its version gives it
// and the worksheet substream type.
constexpr size_t kRawHeadBytes = 10;

// The caller must supply kRawHeadBytes bytes. The substream type lies two bytes into the record
// body, after the version field.
bool IsRawWorksheetBOF(const char* head) {
    unsigned short id = 0, length = 0;
    tq::ParseRecordHeader(head, id, length);
    if (tq::LoadU16(head + tq::kRecordHeaderBytes + 2) != tq::kSubstreamWorksheet) return false;
    if (id == tq::kRecBOF2) return length == 4;
    if (id == tq::kRecBOF3 || id == tq::kRecBOF4) return length == 6;
    return false;
}

}  // namespace

namespace tq {

HRESULT OpenWorkbookStorage(const WorkbookSource& source, IStorage** storage) {
    *storage = nullptr;
    // Memory takes precedence: when data is set, the path is not opened.
    if (source.data != nullptr) return TQ_StgOpenStorageOnMemory(source.data, source.size, storage);
    const WidePath widePath(source.path);
    return StgOpenStorage(widePath.get(), nullptr, kWorkbookStorageMode, nullptr, 0, storage);
}

short DetectWorkbookStream(const WorkbookSource& source, std::initializer_list<XLFileStreamTypes> types,
                           WorkbookStreamOpener open, XLFileStreamTypes* found) {
    TQ_ExcelFilter::s_hrLastErrorState = 0;
    HRESULT hr = E_ABORT;
    short result = 0;
    IStorage* storage = nullptr;
    IStream* stream = nullptr;

    const HRESULT coInit = CoInitialize(nullptr);
    if (!ComStarted(coInit)) {
        result = -21;
        hr = coInit;
    } else {
        const HRESULT opened = OpenWorkbookStorage(source, &storage);
        if (FAILED(opened) || storage == nullptr) {
            result = -13;
            hr = FAILED(opened) ? opened : E_UNEXPECTED;
            storage = nullptr;
        } else {
            // Types are tried in the given order and a later success overwrites an earlier
            // failure. With {xlBook, xlWorkbook} and only a "Workbook" stream, the first round
            // sets -12 and the second puts the result back to 0.
            for (const XLFileStreamTypes type : types) {
                const HRESULT streamOpened = open(kWorkbookStreamMode, type, storage, &stream);
                // A success code with a null stream still counts as a failure, reported as
                // E_UNEXPECTED.
                if (SUCCEEDED(streamOpened) && stream != nullptr) {
                    result = 0;
                    hr = E_ABORT;
                    if (found != nullptr) *found = type;
                    break;
                }
                result = -12;
                hr = FAILED(streamOpened) ? streamOpened : E_UNEXPECTED;
                stream = nullptr;
            }
        }
    }

    TQ_ExcelFilter::s_hrLastErrorState = hr;
    // The interfaces must go before CoUninitialize, which may unload the COM libraries behind
    // them. It runs only when CoInitialize succeeded, to keep the calls paired.
    if (stream != nullptr) stream->Release();
    if (storage != nullptr) storage->Release();
    if (ComStarted(coInit)) CoUninitialize();
    return result;
}

short RawWorksheetTest(const void* data, size_t size) {
    if (data == nullptr || size < kRawHeadBytes) return -12;
    return IsRawWorksheetBOF(static_cast<const char*>(data)) ? 0 : -12;
}

}  // namespace tq

short TQ_ExcelFilter::IsExcelFileEx(const char* path, XLFileStreamTypes type) {
    return tq::DetectWorkbookStream({path, nullptr, 0}, {type}, &TQ_ExcelFilter::OpenExcelStream);
}

int TQ_ExcelFilter::IsExcel5File(const char* path) { return IsExcelFileEx(path, xlBook) == 0 ? 1 : 0; }

int TQ_ExcelFilter::IsExcel8File(const char* path) { return IsExcelFileEx(path, xlWorkbook) == 0 ? 1 : 0; }

// A failure to open passes on TryOpen's code; a file shorter than the ten head bytes gives -12,
// the same as one with the wrong first record.
short TQ_ExcelFilter::IsLTExcel5FileEx(const char* path) {
    FILE* file = nullptr;
    const short opened = TryOpen(&file, path);
    if (opened != 0) return opened;
    char head[kRawHeadBytes] = {};
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (got < sizeof head) return -12;
    return IsRawWorksheetBOF(head) ? 0 : -12;
}

// On 0 the caller owns the file and must close it; on any other result *file is null.
short TQ_ExcelFilter::TryOpen(FILE** file, const char* path) {
    *file = nullptr;
    if (path == nullptr) return -11;
    // A directory opens for reading on this platform; it is still no file.
    if (IsDirectory(path)) return -11;
    *file = std::fopen(path, "rb");
    if (*file == nullptr) return ClassifyUnopenable(path);
    return 0;
}

short TQ_ExcelFilter::IsExcelFileEx(const char* path, int32_t versions) {
    // "Book" is tried first, so a file holding both streams counts as xlBook: with versions 0x10
    // it gives -16, although a "Workbook" stream is there too.
    XLFileStreamTypes found = xlBook;
    if (tq::DetectWorkbookStream({path, nullptr, 0}, {xlBook, xlWorkbook}, &OpenExcelStream, &found) == 0)
        return (versions & (found == xlBook ? kAcceptBiff5 : kAcceptBiff8)) ? 0 : -16;
    // The raw test's code replaces the one from stream detection, so a missing path ends as -11
    // rather than -13.
    const short raw = IsLTExcel5FileEx(path);
    if (raw != 0) return raw;
    // A raw worksheet is accepted only with all of bits 0 to 2 set; 0x05 gives -16.
    return (versions & kAcceptRaw) == kAcceptRaw ? 0 : -16;
}

// On success the caller owns both interfaces and the COM start: it must release the stream and the
// storage and then call CoUninitialize, as IsExcel5StreamNewer does. On failure both pointers are
// null and COM is already balanced, so the caller must not call CoUninitialize.
HRESULT TQ_ExcelFilter::OpenExcelStorageAndStream(const char* path, XLFileStreamTypes type, IStorage** storage,
                                                  IStream** stream) {
    s_hrLastErrorState = 0;
    *storage = nullptr;
    *stream = nullptr;
    const HRESULT coInit = CoInitialize(nullptr);
    if (!ComStarted(coInit)) {
        s_hrLastErrorState = coInit;
        return coInit;
    }
    HRESULT hr = tq::OpenWorkbookStorage({path, nullptr, 0}, storage);
    if (SUCCEEDED(hr) && *storage == nullptr) hr = E_UNEXPECTED;
    if (FAILED(hr)) {
        *storage = nullptr;
        CoUninitialize();
        s_hrLastErrorState = hr;
        return hr;
    }
    hr = OpenExcelStream(kWorkbookStreamMode, type, *storage, stream);
    if (SUCCEEDED(hr) && *stream == nullptr) hr = E_UNEXPECTED;
    if (FAILED(hr)) {
        *stream = nullptr;
        (*storage)->Release();
        *storage = nullptr;
        CoUninitialize();
    }
    s_hrLastErrorState = hr;
    return hr;
}

HRESULT TQ_ExcelFilter::OpenExcelStream(const unsigned int& mode, XLFileStreamTypes type, IStorage* storage,
                                        IStream** stream) {
    if (stream == nullptr) return E_POINTER;
    *stream = nullptr;
    if (storage == nullptr) return STG_E_INVALIDPOINTER;
    // The type indexes s_XLStreamNames below, so any other value is refused first.
    if (type != xlBook && type != xlWorkbook) return STG_E_INVALIDNAME;
    const tq::WidePath name(s_XLStreamNames[type]);
    return storage->OpenStream(name.get(), nullptr, mode, 0, stream);
}

int TQ_ExcelFilter::GetExcelStreamModTime(IStream** stream, FILETIME* time) {
    if (stream == nullptr || *stream == nullptr || time == nullptr) return 0;
    STATSTG stat = {};
    // STATFLAG_NONAME leaves the name out of the result; otherwise Stat would allocate a string to
    // be freed here.
    if (FAILED((*stream)->Stat(&stat, STATFLAG_NONAME))) return 0;
    *time = stat.mtime;
    return 1;
}

// Returns 0 when "Book" is strictly newer, and 1 when it is not or the "Workbook" time cannot be
// read. The other codes say where it stopped: 2 when the storage or "Book" did not open, 3 when
// the "Book" time could not be read, 4 when "Workbook" did not open.
unsigned int TQ_ExcelFilter::IsExcel5StreamNewer(const char* path) {
    s_hrLastErrorState = 0;
    FILETIME bookTime = {0, 0};
    FILETIME workbookTime = {0, 0};
    IStorage* storage = nullptr;
    IStream* stream = nullptr;

    const HRESULT opened = OpenExcelStorageAndStream(path, xlBook, &storage, &stream);
    // No clean-up here, since the failed open has already released everything and balanced COM.
    if (FAILED(opened)) {
        s_hrLastErrorState = opened;
        return 2;
    }
    const int haveBookTime = GetExcelStreamModTime(&stream, &bookTime);
    stream->Release();
    stream = nullptr;
    if (!haveBookTime) {
        storage->Release();
        CoUninitialize();
        return 3;
    }
    // Reuses the storage already open, because the file was opened for exclusive sharing.
    const HRESULT workbookOpened = OpenExcelStream(kWorkbookStreamMode, xlWorkbook, storage, &stream);
    if (FAILED(workbookOpened) || stream == nullptr) {
        s_hrLastErrorState = FAILED(workbookOpened) ? workbookOpened : E_UNEXPECTED;
        storage->Release();
        CoUninitialize();
        return 4;
    }
    const int haveWorkbookTime = GetExcelStreamModTime(&stream, &workbookTime);
    stream->Release();
    storage->Release();
    CoUninitialize();
    if (!haveWorkbookTime) return 1;

    // The halves are joined so that the high part decides first: high 1, low 0 is later than high
    // 0, low 0xFFFFFFFF. Equal times give 1.
    const uint64_t book = (uint64_t{bookTime.dwHighDateTime} << 32) | bookTime.dwLowDateTime;
    const uint64_t workbook = (uint64_t{workbookTime.dwHighDateTime} << 32) | workbookTime.dwLowDateTime;
    return book > workbook ? 0 : 1;
}
