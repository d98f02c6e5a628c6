// The library's internal work on an Excel filter: the filter's one friend,
// through which the library's sources reach its documented protected
// members and its own state (FilterState) without helpers of their own in
// the installed header. The classes that deliver a sheet's cells are nested
// here and so share its access (CellPath in excel/cells/cell_delivery.h,
// SheetPipeline in excel/threads/sheet_pipeline.h).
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

    // ---- formats (formats.cpp, xf_class.cpp)
    // Empties the tables and caches one workbook's globals fill.
    static void ResetWorkbookState(TQ_ExcelFilter& filter);
    // A record of the workbook globals that the cell passes take: FORMAT and
    // XF, DATEMODE and, when `sharedStrings`, the SST with its CONTINUE
    // records. 1 when taken, 0 when it fails the pass, -1 for any other.
    static int TakeGlobalsRecord(TQ_ExcelFilter& filter, RecordReader& reader, unsigned short id,
                                 const char* body, unsigned short length, bool sharedStrings);
    // The text of the first FORMAT with index `formatIndex`, or null.
    static const char* FindFormatText(TQ_ExcelFilter& filter, int32_t formatIndex);
    // The class of an XF: inline in excel/globals/xf_class.h, an XF already
    // seen costing next to nothing; ClassifyXFSlow works one out.
    static const XFClass& CachedXF(TQ_ExcelFilter& filter, unsigned short xf);
    static const XFClass& ClassifyXFSlow(TQ_ExcelFilter& filter, unsigned short xf);

    // ---- shared strings (shared_strings.cpp)
    // The shared-string table and its CONTINUE records through a reader;
    // `body` moves to each CONTINUE body read.
    static int ReadSharedStrings(TQ_ExcelFilter& filter, RecordReader& reader, const char* body,
                                 unsigned short length);
    static int LoadSharedString(TQ_ExcelFilter& filter, RecordReader& reader, int32_t index, const char*& body,
                                unsigned short& length, int32_t& position);
    // The next record's body when it is a CONTINUE; else 0, the header put back.
    static int NextContinueRecord(RecordReader& reader, const char*& body, unsigned short& length);

    // ---- the selected sheet (sheet_locator.cpp, record_stream.cpp)
    // The BOF position the directory recorded for m_lCurSheet; 0 when none.
    static uint32_t SelectedSheetOffset(const TQ_ExcelFilter& filter);
    // Whether the top-level BOF whose header starts at `position` opens the
    // selected sheet: by the recorded BOF position when there is one, else by
    // counting worksheet BOFs in `worksheetCount` (start it at -1).
    static int IsSelectedSheetBOF(const TQ_ExcelFilter& filter, uint64_t position, unsigned short substreamType,
                                  int32_t& worksheetCount);
    // The row lookup of XLSeekToPosition from the selected sheet's BOF body on.
    static int LocateRow(TQ_ExcelFilter& filter, RecordReader& walk, unsigned short bofLength);

    // ---- the cell path (import_loop.cpp; inline in excel/cells/cell_path.h)
    // The record loop of both imports from the reader's position.
    static int RunCellLoop(TQ_ExcelFilter& filter, RecordReader& reader, int readGlobals, int startInSheet);
    // The junction's transfer buffer and its size, or null when there is no
    // junction or no buffer that can hold a double.
    static char* UsableTransferBuffer(TQ_ExcelFilter& filter, int32_t& size);
    // The cell cursor's step (NextCursor) on the filter's cursor.
    static void StepCursor(TQ_ExcelFilter& filter);

    // The delivery of a sheet's decoded cells to the host.
    class CellPath;
    // A large sheet's records decoded by the work pool's threads.
    class SheetPipeline;
};

using CellPath = FilterCore::CellPath;
using SheetPipeline = FilterCore::SheetPipeline;

}  // namespace tq
