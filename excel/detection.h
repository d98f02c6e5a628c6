// Whether a path, or a compound file in memory, holds a workbook stream, with
// one open of the file for however many stream names are tried.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "tarquell/TQ_ExcelFilter.h"

namespace tq {

// The modes every open of a workbook's compound file and of its workbook
// stream asks for: read-only, not shared.
constexpr DWORD kWorkbookStorageMode = STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READ;  // 0x10010
constexpr unsigned int kWorkbookStreamMode = STGM_SHARE_EXCLUSIVE | STGM_READ;              // 0x10

// Whether a CoInitialize result lets the caller go on (S_FALSE: COM was
// started on this thread already); such a result is paired with a
// CoUninitialize.
inline bool ComStarted(HRESULT hr) { return hr == S_OK || hr == S_FALSE; }

using WorkbookStreamOpener = HRESULT (*)(const unsigned int& mode, XLFileStreamTypes type, IStorage* storage,
                                         IStream** stream);

// The compound file a test reads: the bytes at `data` when it is not null,
// else the file at `path`.
struct WorkbookSource {
    const char* path = nullptr;
    const void* data = nullptr;
    size_t size = 0;
};

// Opens the compound file of `source` for reading.
HRESULT OpenWorkbookStorage(const WorkbookSource& source, IStorage** storage);

// As IsExcelFileEx for each of `types` in turn until one opens, the file
// opened once: 0 when a stream opens (the error state then holds E_ABORT,
// `found` the type that opened), else the result and error state of the
// last one tried. Bytes that are no compound file give -13, as a file does.
short DetectWorkbookStream(const WorkbookSource& source, std::initializer_list<XLFileStreamTypes> types,
                           WorkbookStreamOpener open, XLFileStreamTypes* found = nullptr);

// IsLTExcel5FileEx for bytes in memory: 0 when they start with the BOF of a
// raw BIFF2-BIFF4 worksheet, else -12.
short RawWorksheetTest(const void* data, size_t size);

}  // namespace tq
