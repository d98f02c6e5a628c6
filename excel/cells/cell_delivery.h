// The one delivery of a worksheet's cells: entries of the cell decoder
// handed to the host in stream order, on the thread that runs the import,
// whichever thread decoded them. It alone calls the junction for a cell and
// moves the cell cursor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "excel/cells/cell_decoder.h"
#include "excel/cells/cell_entries.h"
#include "excel/filter_core.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace tq {

class RecordReader;

class FilterCore::CellPath {
public:
    // The decoder of the selected sheet for the import under way: every XF
    // classified by the filter, the rectangle and the host's start.
    static CellDecoder MakeDecoder(TQ_ExcelFilter& filter);

    // How a delivery of entries ended.
    enum End {
        kDelivered,    // every entry
        kFailed,       // the entry at `at` failed the import
        kLastCell,     // the entry at `at` delivered the rectangle's last cell
        kLoopsRecord,  // the record of the entry at `at` is the record loop's to read
    };
    // Hands the entries from `at` on to the host. `bytes`: the bytes the
    // entries were decoded from (a STRING's body is read there); `text`:
    // the entries' text; `remaining`: the rectangle's cells still to
    // deliver, counted down.
    static End Deliver(TQ_ExcelFilter& filter, const CellDecoder& decoder, const char* bytes, const EntryList& entries,
                       const char* text, size_t& at, int64_t& remaining);

    // A FORMULA whose text was awaited but that no STRING record followed
    // (another cell record, or the sheet's end, came first): its cell
    // reaches the host without a value, as one with an error result does.
    // 1 when the import goes on (nothing waited, or the host took it), 0
    // when it fails.
    static int DeliverPendingFormula(TQ_ExcelFilter& filter, int64_t& remaining);

    // The text of a STRING record for the formula that waits for it; with a
    // reader, also its continuation in CONTINUE records. 1 or 0 as above.
    static int DeliverFormulaString(TQ_ExcelFilter& filter, RecordReader* reader, const char* body,
                                    unsigned short length, int64_t& remaining);

    // One cell record decoded and delivered on its own (a STRING without
    // its CONTINUE records): 1 or 0 as above.
    static int DeliverRecord(TQ_ExcelFilter& filter, unsigned short id, const char* body, unsigned short length,
                             int64_t& remaining);

private:
    // The decoder DeliverRecord uses, made anew only when what it is made
    // from changes: a host that hands its records over one at a time would
    // otherwise have every XF classified again for each cell.
    static const CellDecoder& RecordDecoder(TQ_ExcelFilter& filter);
    // `state`: the filter's own, taken once by the caller.
    static int DeliverPendingCell(TQ_ExcelFilter& filter, FilterState& state, char* buffer, bool text, size_t n,
                                  int64_t& remaining);
    static End DeliverRun(TQ_ExcelFilter& filter, FilterState& state, const CellDecoder& decoder,
                          const SheetEntry* entries, size_t count, const char* text, size_t& at, int64_t& remaining);
    static int DeliverOne(TQ_ExcelFilter& filter, FilterState& state, const CellDecoder& decoder, const char* body,
                          const SheetEntry& e, const char* text, int64_t& remaining);
    // A BIFF8 string that goes on in CONTINUE records, as UTF-8 of at most
    // `cap` bytes into `out`.
    static size_t CollectContinuedString(FilterState& state, RecordReader& reader, const char* body,
                                         unsigned short length, char* out, size_t cap);
};

}  // namespace tq
