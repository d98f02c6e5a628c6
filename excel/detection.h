// Whether a path is a compound file that holds a workbook stream, with one
// open of the file for however many stream names are tried.
#pragma once

#include <initializer_list>

#include "tarquell/TQ_ExcelFilter.h"

namespace tq {

using WorkbookStreamOpener = HRESULT (*)(const unsigned int& mode, XLFileStreamTypes type, IStorage* storage,
                                         IStream** stream);

// As IsExcelFileEx for each of `types` in turn until one opens, the file
// opened once: 0 when a stream opens (the error state then holds E_ABORT,
// `found` the type that opened), else the result and error state of the
// last one tried.
short DetectWorkbookStream(const char* path, std::initializer_list<XLFileStreamTypes> types,
                           WorkbookStreamOpener open, XLFileStreamTypes* found = nullptr);

}  // namespace tq
