// Whether a path, or a compound file in memory, holds a workbook stream, with
// one open of the file for however many stream names are tried.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "tarquell/TQ_ExcelFilter.h"

namespace tq {

using WorkbookStreamOpener = HRESULT (*)(const unsigned int& mode, XLFileStreamTypes type, IStorage* storage,
                                         IStream** stream);

// The compound file a test reads: the bytes at `data` when it is not null,
// else the file at `path`.
struct WorkbookSource {
    const char* path = nullptr;
    const void* data = nullptr;
    size_t size = 0;
};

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
