#include "excel/sheet/used_area.h"

#include <algorithm>
#include <cstring>

#include "biff/biff_ids.h"
#include "biff/le_reader.h"
#include "biff/record_reader.h"

namespace tq {

bool IsValueCellRecord(uint16_t id) {
    switch (id) {
        case kRecNumber:
        case kRecRK:
        case kRecRKAlt:
        case kRecMulRK:
        case kRecLabelSST:
        case kRecLabel:
        case kRecRString:
        case kRecBoolErr:
        case kRecFormula:
        case kRecFormula3:
        case kRecFormula4:
            return true;
        default:
            return false;
    }
}

namespace {

uint16_t U16At(const char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// What the cell-table walk does with a record, by its id: one load in place of
// a chain of compares, for the million records of a large sheet.
enum RecordClass : uint8_t { kOther, kValue, kMulRK, kStop, kDimensions };
constexpr uint16_t kClassedIds = 0x0810;  // past the highest id classed (BOF 0x0809)

struct ClassTable {
    uint8_t of[kClassedIds] = {};
    constexpr ClassTable() {
        for (uint16_t id : {kRecNumber, kRecRK, kRecRKAlt, kRecLabelSST, kRecLabel, kRecRString, kRecBoolErr,
                            kRecFormula, kRecFormula3, kRecFormula4})
            of[id] = kValue;
        of[kRecMulRK] = kMulRK;
        for (uint16_t id : {kRecBOF, kRecBOF2, kRecBOF3, kRecBOF4, kRecEOF}) of[id] = kStop;
        of[kRecDimensions] = kDimensions;
    }
};
constexpr ClassTable kClasses;

RecordClass ClassOf(uint16_t id) { return id < kClassedIds ? static_cast<RecordClass>(kClasses.of[id]) : kOther; }

bool IsEmpty(const RECT& r) { return r.bottom < r.top || r.right < r.left; }

uint16_t SubstreamOf(const char* body, unsigned short length) {
    LEReader reader(body, length);
    uint16_t type = 0;
    if (!reader.Skip(2) || !reader.U16(type)) return 0;
    return type;
}

}  // namespace

bool ParseDimensions(const char* body, unsigned short length, bool biff8, RECT& area) {
    LEReader reader(body, length);
    uint32_t firstRow = 0, rowEnd = 0;
    uint16_t firstCol = 0, colEnd = 0;
    if (biff8) {
        if (!reader.U32(firstRow) || !reader.U32(rowEnd)) return false;
    } else {
        uint16_t first16 = 0, end16 = 0;
        if (!reader.U16(first16) || !reader.U16(end16)) return false;
        firstRow = first16;
        rowEnd = end16;
    }
    if (!reader.U16(firstCol) || !reader.U16(colEnd)) return false;
    area.top = static_cast<int32_t>(firstRow);
    area.bottom = static_cast<int32_t>(rowEnd - 1u);
    area.left = static_cast<int16_t>(firstCol);
    area.right = static_cast<int16_t>(static_cast<uint16_t>(colEnd - 1u));
    return true;
}

// The cell's row at 0 and column at 2; a MULRK's last column closes its body.
void UsedAreaCollector::AddCell(uint16_t id, const char* body, unsigned short length) {
    if (length < 4) return;
    const int32_t col = U16At(body + 2);
    int32_t last = col;
    if (id == kRecMulRK && length >= 6) last = std::max(col, static_cast<int32_t>(U16At(body + length - 2)));
    Bounds b = Cells();
    b.Add(U16At(body), col, last);
    SetCells(b);
}

void UsedAreaCollector::Merge(const UsedAreaCollector& later) {
    if (!m_hasDimensions && later.m_hasDimensions) {
        m_hasDimensions = true;
        m_dimensions = later.m_dimensions;
    }
    m_top = std::min(m_top, later.m_top);
    m_left = std::min(m_left, later.m_left);
    m_bottom = std::max(m_bottom, later.m_bottom);
    m_right = std::max(m_right, later.m_right);
}

RECT UsedAreaCollector::Area() const {
    if (m_bottom < 0) return m_dimensions;
    const RECT used = {m_left, m_top, m_right, m_bottom};
    if (IsEmpty(m_dimensions)) return used;
    return {std::min(m_dimensions.left, used.left), std::min(m_dimensions.top, used.top),
            std::max(m_dimensions.right, used.right), std::max(m_dimensions.bottom, used.bottom)};
}

SheetMeasure MeasureSheet(RecordReader& reader, bool biff8) {
    UsedAreaCollector found(biff8);
    return MeasureSheet(reader, found);
}

size_t AddCellTable(const char* data, size_t size, size_t limit, UsedAreaCollector& found) {
    UsedAreaCollector::Bounds cells = found.Cells();
    size_t at = 0;
    while (at < limit && size - at >= kRecordHeaderBytes) {
        unsigned short id = 0, recordLength = 0;
        ParseRecordHeader(data + at, id, recordLength);
        // A length as wide as the offsets, so that the loop's arithmetic
        // keeps the bounds of the cells in registers.
        const size_t length = recordLength;
        if (length > size - at - kRecordHeaderBytes || length > TQ_ExcelFilter::kMaxRecordBody) break;
        const char* body = data + at + kRecordHeaderBytes;
        const RecordClass kind = ClassOf(id);
        if (kind == kValue && length >= 4) {
            // The bulk of a sheet: a cell with its row at 0 and column at 2.
            uint32_t place;
            std::memcpy(&place, body, 4);
            const int32_t col = static_cast<int32_t>(place >> 16);
            cells.Add(static_cast<int32_t>(place & 0xFFFF), col, col);
        } else if (kind != kOther && kind != kValue) {
            if (kind == kStop) break;
            if (kind == kMulRK && length >= 6) {
                // First column at 2, last column closing the body.
                const int32_t col = U16At(body + 2);
                cells.Add(U16At(body), col, std::max(col, static_cast<int32_t>(U16At(body + length - 2))));
            } else if (kind == kDimensions) {
                found.AddOther(id, body, recordLength);
            }
        }
        at += kRecordHeaderBytes + length;
    }
    found.SetCells(cells);
    return at;
}

SheetMeasure MeasureSheet(RecordReader& reader, UsedAreaCollector& found) {
    SheetMeasure result;
    int depth = 1;  // inside the sheet's own substream
    unsigned short id = 0, length = 0;
    char* body = nullptr;
    for (;;) {
        if (depth == 1) {
            // The bulk of the sheet, stepped over in place; what stops it is
            // taken one record at a time below.
            const char* at = nullptr;
            const size_t buffered = reader.Buffered(at);
            reader.Consume(AddCellTable(at, buffered, buffered, found));
        }
        const int header = reader.Header(id, length);
        if (header != 0) {
            result.reachedEnd = header == 1;  // the stream ends, and the sheet with it
            break;
        }
        const int read = reader.Body(length, body);
        if (read == tqBodyShort) break;
        if (read != tqBodyRead) continue;
        if (IsBOFRecord(id)) {
            // A worksheet BOF is the next sheet: this one's EOF is missing.
            if (SubstreamOf(body, length) == kSubstreamWorksheet) {
                result.reachedEnd = true;
                break;
            }
            ++depth;
        } else if (IsEOFRecord(id) && length == 0) {
            // Only an empty EOF closes a substream; one with a body is damage
            // inside it, and the cells after it still belong to the sheet.
            if (--depth == 0) {
                result.reachedEnd = true;
                break;
            }
        } else if (depth == 1) {
            found.Add(id, body, length);
        }
    }
    result.hasDimensions = found.HasDimensions();
    result.area = found.Area();
    return result;
}

}  // namespace tq
