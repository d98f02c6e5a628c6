// The library's internal work on an Excel filter: the filter's one friend,
// through which the library's sources reach its documented protected
// members and its own state (FilterState) without helpers of their own in
// the installed header.
#pragma once

#include <cstdint>

#include "excel/filter_state.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace tq {

class RecordReader;
class WorkbookEncryption;

class FilterCore {
public:
    static FilterState& State(TQ_ExcelFilter& filter) { return *filter.m_pState; }
    static const FilterState& State(const TQ_ExcelFilter& filter) { return *filter.m_pState; }

    // ---- driver (driver.cpp)
    // The driver's passes and negotiation with the host, without the storage
    // release and the guard against exceptions thrown by the host.
    static int32_t RunImport(TQ_ExcelFilter& filter);
    static void ReleaseStorage(TQ_ExcelFilter& filter);
    // Finds and checks the encryption of `stream` once per storage.
    static WorkbookEncryption* EncryptionOf(TQ_ExcelFilter& filter, IStream* stream);
    static void DropEncryption(TQ_ExcelFilter& filter);

    // ---- directory walk (directory.cpp)
    // What the walk collects before it fills the filter's tables.
    struct DirectoryCounts;
    static void ReadDirectoryRecord(TQ_ExcelFilter& filter, RecordReader& walk, unsigned short id,
                                    const char* body, unsigned short length, DirectoryCounts& counts);
    static void ReadBoundSheet(TQ_ExcelFilter& filter, RecordReader& walk, const char* body,
                               unsigned short length, DirectoryCounts& counts);
    static void PublishDirectory(TQ_ExcelFilter& filter, const DirectoryCounts& counts);
    static void ReadExternSheet(TQ_ExcelFilter& filter, const char* body, unsigned short length);
    static void ReadName(TQ_ExcelFilter& filter, const char* body, unsigned short length);

    // ---- formats (formats.cpp)
    // Empties the tables and caches one workbook's globals fill.
    static void ResetWorkbookState(TQ_ExcelFilter& filter);
};

}  // namespace tq
