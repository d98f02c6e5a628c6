// The calling thread's side of a threaded sheet: each entry handed to the
// host exactly as the record loop hands the record it stands for.
#include "excel/cell_path.h"
#include "excel/cell_records.h"
#include "excel/record_reader.h"
#include "excel/sheet_pipeline.h"

namespace tq {

int SheetPipeline::ReplayArray(TQ_ExcelFilter& f, const SheetEntry& head, const SheetEntry* cells, int32_t& taken,
                               int& result) {
    f.m_bPendingString = 0;
    int status = 0;
    // As ProcessXLArray: a host that throws fails the record.
    try {
        status = f.DeliverArrayCells(head.row, head.col, static_cast<int32_t>(head.locale), [cells](int32_t i) {
            const SheetEntry& c = cells[i];
            return ArrayCell{c.value, static_cast<CellDataType>(c.type), c.decimals, c.row != 0, c.locale};
        }, taken);
    } catch (...) {
        status = 0;
    }
    if (status) result = status;
    return status ? 1 : 0;
}

int SheetPipeline::ReplayEntry(TQ_ExcelFilter& f, RecordReader& reader, const SheetEntry& e, char* bytes,
                               const char* text, int32_t& taken, int& result) {
    using namespace rid;
    if (e.kind == SheetEntry::kNumber) {
        if (!f.EnterCell(e.row, e.col)) return 1;
        return f.DeliverNumber(e.row, e.col, e.value, static_cast<CellDataType>(e.type), e.decimals, e.locale,
                               taken) == 1 ? 1 : 0;
    }
    if (e.kind == SheetEntry::kText) {
        if (!f.EnterCell(e.row, e.col)) return 1;
        return f.DeliverTextCopy(e.row, e.col, text + e.locale, static_cast<size_t>(e.textLength), e.type != 0,
                                 taken) == 1 ? 1 : 0;
    }
    const unsigned short id = e.row, length = e.col;
    char* body = bytes + e.offset + 4;
    if ((id == kLabelSst || id == kLabel || id == kRString) && length >= 4) {
        return f.DecodeLabelCell(id, body, length, taken) == 1 ? 1 : 0;
    }
    if (id == kString && f.m_bPendingString) {
        // A formula's text that goes on in CONTINUE records is the loop's to
        // read; a whole one never touches the reader.
        if (!e.type) return -1;
        return f.DeliverFormulaString(&reader, body, length, taken) == 1 ? 1 : 0;
    }
    if (id == kMulRk) {
        const int status = f.ProcessXLArray(length / 6 - 1, body, taken);
        if (status) result = status;
        return status ? 1 : 0;
    }
    return f.DecodeCell(id, body, length, taken) == 1 ? 1 : 0;
}

}  // namespace tq
