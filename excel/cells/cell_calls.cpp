// The cell calls of the filter's documented interface for classes derived
// from it: one record decoded and delivered on its own, by the decoder and
// the delivery of the record loops.
#include "biff/biff_ids.h"
#include "excel/caught_exception.h"
#include "excel/cells/cell_delivery.h"
#include "compat/win_services.h"
#include "tarquell/TQ_ExcelFilter.h"

int32_t TQ_ExcelFilter::ProcessXLCell(unsigned short id, char* body, int32_t& count) {
    return ProcessXLCell(id, body, kMaxRecordBody, count);
}

int32_t TQ_ExcelFilter::ProcessXLCell(unsigned short id, char* body, unsigned short length, int32_t& count) {
    if (!body) return 0;
    if (!IsDataCellType(id)) return 1;
    // Called on its own (the record loops call the decoder directly), the
    // default locale is not known from a pass start.
    tq::FilterCore::State(*this).m_lUserLocale = GetUserDefaultLCID();
    // A host that throws ends the import as a failure; nothing escapes.
    try {
        int64_t remaining = 0;
        const int status = tq::CellPath::DeliverRecord(*this, id, body, length, remaining);
        count += static_cast<int32_t>(-remaining);
        return status;
    } catch (...) {
        tq::NoteCaughtException();
        return 0;
    }
}

int TQ_ExcelFilter::ProcessXLArray(int32_t entries, char* body, int32_t& count) {
    if (!body) return 0;
    int64_t remaining = 0;
    // Outside the try, as for a single cell: a host that throws here throws
    // through to the caller.
    const int pending = tq::CellPath::DeliverPendingFormula(*this, remaining);
    count += static_cast<int32_t>(-remaining);
    if (pending != 1) return 0;
    try {
        // The record that holds `entries` cells, as far as a record goes.
        const int64_t bytes = 6 * (int64_t{entries} + 1);
        const unsigned short length = static_cast<unsigned short>(
            bytes < 4 ? 4 : bytes > kMaxRecordBody ? kMaxRecordBody : bytes);
        remaining = 0;
        const int status = tq::CellPath::DeliverRecord(*this, tq::kRecMulRK, body, length, remaining);
        count += static_cast<int32_t>(-remaining);
        return status;
    } catch (...) {
        tq::NoteCaughtException();
        return 0;
    }
}
