// The BIFF record stream: the record buffer, header and body reads, the
// cell-data ids, and the walks that bring a stream to the selected sheet
// (SeekPastBOF), measure it (GetXLSize) and find one of its rows through the
// INDEX and DBCELL records (SeekToStreamPosition).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "excel/biff_ids.h"
#include "excel/cell_records.h"
#include "excel/le_reader.h"
#include "excel/record_skipper.h"
#include "excel/record_reader.h"
#include "excel/stream_seek.h"
#include "excel/used_area.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace {

using tq::CurrentPosition;
using tq::SeekTo;

constexpr unsigned kMaxRowOffsets = 32;

void Rewind(IStream* stream) { SeekTo(stream, 0); }

unsigned short BOFSubstream(const char* body, int bodyResult, unsigned short length) {
    uint16_t type = 0;
    if (bodyResult == tqBodyRead) {
        tq::LEReader reader(body, length);
        if (!reader.Skip(2) || !reader.U16(type)) type = 0;
    }
    return type;
}

// Without the selected sheet, the measurement is that of the first DIMENSIONS
// record of the stream, wherever it stands.
bool FirstDimensions(IStream* stream, bool biff8, RECT& area) {
    std::unique_ptr<char[]> owned(new (std::nothrow) char[TQ_ExcelFilter::kRecordBufferSize]);
    if (!owned) {
        TQ_ExcelFilter::s_hrLastErrorState = E_OUTOFMEMORY;
        return false;
    }
    char* buffer = owned.get();
    unsigned short length = 0, id = 0;
    bool measured = false;
    tq::RecordSkipper walk(stream, buffer);
    while (!measured && walk.Header(id, length) == 0) {
        const int body = id == tq::kRecDimensions ? walk.Body(length) : walk.Skip(length);
        if (body == tqBodyShort) break;
        if (body == tqBodyRead && id == tq::kRecDimensions) measured = tq::ParseDimensions(buffer, length, biff8, area);
    }
    return measured;
}

// Where the sheet whose records start at `first` ends at the latest: the next
// BOF the directory recorded, else the end of the stream.
uint64_t SheetLimit(const TQ_CDWordArray& sheetOffsets, uint64_t first) {
    uint64_t limit = UINT64_MAX;
    for (int32_t i = 0; i < sheetOffsets.GetSize(); ++i) {
        const uint64_t offset = sheetOffsets.GetAt(i);
        if (offset > first && offset < limit) limit = offset;
    }
    return limit;
}

}  // namespace

char* TQ_ExcelFilter::AllocStreamBuf(IStream*) {
    char* buffer = new (std::nothrow) char[kRecordBufferSize];
    if (buffer == nullptr) s_hrLastErrorState = E_OUTOFMEMORY;
    return buffer;
}

int TQ_ExcelFilter::ReadControlBlock(IStream* stream, unsigned short& length, unsigned short& id) {
    return tq::ReadRecordHeader(stream, id, length);
}

int TQ_ExcelFilter::ReadRecordBody(IStream* stream, char* buffer, unsigned short length) {
    return tq::ReadRecordBodyInto(stream, buffer, length);
}

int TQ_ExcelFilter::IsDataCellType(unsigned short id) { return tq::IsCellRecordId(id) ? 1 : 0; }

int32_t TQ_ExcelFilter::CountCellsToImport() {
    const int64_t rows = int64_t{m_rcSelection.bottom} - m_rcSelection.top + 1;
    const int64_t cols = int64_t{m_rcSelection.right} - m_rcSelection.left + 1;
    // Each side spans up to 2^32 cells: the product is taken where it cannot
    // overflow, exact wherever the clamp below leaves it unchanged.
    const double cells = static_cast<double>(rows) * static_cast<double>(cols);
    // A rectangle of more cells than 32 bits count is as good as unbounded.
    if (cells > INT32_MAX) return INT32_MAX;
    if (cells < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(cells);
}

int TQ_ExcelFilter::SeekPastBOF(IStream* stream, int32_t) {
    char* buffer = AllocStreamBuf(stream);
    if (buffer == nullptr) return 0;
    unsigned short length = 0, id = 0;
    const uint32_t recorded = SelectedSheetOffset();

    if (recorded != 0) {
        const HRESULT hr = SeekTo(stream, recorded);
        int found = 0;
        if (hr != S_OK) {
            s_hrLastErrorState = hr;
        } else if (ReadControlBlock(stream, length, id) != 0 ||
                   ReadRecordBody(stream, buffer, length) != tqBodyRead || !tq::IsBOFRecord(id)) {
            s_hrLastErrorState = E_UNEXPECTED;
        } else {
            found = 1;
        }
        delete[] buffer;
        return found;
    }

    // Counting: only BOFs at the top level open a sheet; an embedded chart's
    // BOF inside a worksheet does not.
    int32_t worksheets = -1;
    int depth = 0;
    int found = 0;
    tq::RecordSkipper walk(stream, buffer);
    while (!found && walk.Header(id, length) == 0) {
        const int body = tq::IsBOFRecord(id) ? walk.Body(length) : walk.Skip(length);
        if (body == tqBodyShort) break;
        if (tq::IsBOFRecord(id)) {
            const unsigned short type = BOFSubstream(buffer, body, length);
            // Worksheets never nest: one met inside a substream follows a
            // substream whose EOF is missing.
            if (type == tq::kSubstreamWorksheet) depth = 0;
            if (depth == 0 && IsSelectedSheetBOF(0, type, worksheets)) found = 1;
            ++depth;
        } else if (tq::IsEOFRecord(id) && depth > 0) {
            --depth;
        }
    }
    delete[] buffer;
    if (!found) Rewind(stream);
    return found;
}

int TQ_ExcelFilter::GetXLSize(IStream* stream) {
    const int inSheet = SeekPastBOF(stream, m_lCurSheet);
    RECT area = {0, 0, -1, -1};
    bool measured = false;
    if (inSheet) {
        // The whole sheet is walked: its DIMENSIONS record alone may leave
        // value cells outside.
        tq::RecordReader reader(stream);
        if (!reader.Ready()) return 0;
        const bool biff8 = m_bBiff8Stream != 0;
        tq::SheetMeasure measure;
        uint64_t first = 0;
        if (!reader.Position(first) ||
            !tq::MeasureSheetOnThreads(reader, first, SheetLimit(m_dwaSheetOffsets, first), biff8, measure))
            measure = tq::MeasureSheet(reader, biff8);
        // A sheet without a usable DIMENSIONS record is measured by its cells,
        // when the walk saw all of them.
        measured = measure.hasDimensions || measure.reachedEnd;
        area = measure.area;
    } else {
        measured = FirstDimensions(stream, m_bBiff8Stream != 0, area);
    }
    if (measured) {
        m_rcSelection = area;
        m_lSheetRows = static_cast<int32_t>(int64_t{area.bottom} + 1);
        m_lSheetCols = static_cast<int32_t>(int64_t{area.right} + 1);
    }
    Rewind(stream);
    return measured ? 1 : 0;
}

int TQ_ExcelFilter::SeekToStreamPosition(int32_t sheet, int row) {
    if (m_lSheetCount < 0) {
        s_hrLastErrorState = E_PENDING;
        return 0;
    }
    if (sheet < 0 || sheet >= m_lSheetCount) {
        s_hrLastErrorState = E_INVALIDARG;
        return 0;
    }
    m_lCurSheet = m_waSheetIndex.GetAt(sheet);
    AccessExcelFile(m_szFileName, &TQ_ExcelFilter::GetXLSize);
    m_lSSRow = row;
    if (row < m_rcSelection.top || row > m_rcSelection.bottom) {
        s_hrLastErrorState = E_INVALIDARG;
        return 0;
    }
    return AccessExcelFile(m_szFileName, &TQ_ExcelFilter::XLSeekToPosition);
}

namespace {

// Reads a body whole into buffer; on failure stores what the read reported
// (a body longer than the buffer is no record the lookup can use).
bool ReadWholeBody(IStream* stream, char* buffer, unsigned short length, TQ_LastErrorState& state) {
    if (length == 0) return true;
    if (length > TQ_ExcelFilter::kMaxRecordBody) {
        state = E_UNEXPECTED;
        return false;
    }
    ULONG got = 0;
    const HRESULT hr = stream->Read(buffer, length, &got);
    if (FAILED(hr) || got < length) {
        state = hr;
        return false;
    }
    return true;
}

// Records that only come after the INDEX record of a sheet: once one of them
// is met there is no INDEX to find.
bool EndsIndexSearch(uint16_t id) {
    return tq::IsBOFRecord(id) || tq::IsEOFRecord(id) || id == tq::kRecDimensions || id == tq::kRecRow ||
           tq::IsValueCellRecord(id) || id == tq::kRecBlank || id == tq::kRecMulBlank || id == tq::kRecDBCell;
}

}  // namespace

int TQ_ExcelFilter::XLSeekToPosition(IStream* stream) {
    const uint32_t bofPos = SelectedSheetOffset();
    if (bofPos == 0) {
        s_hrLastErrorState = E_UNEXPECTED;
        return 0;
    }
    HRESULT hr = SeekTo(stream, bofPos);
    if (hr != S_OK) {
        s_hrLastErrorState = hr;
        return 0;
    }
    unsigned short length = 0, id = 0;
    if (ReadControlBlock(stream, length, id) != 0) return 0;
    if (!tq::IsBOFRecord(id)) {
        s_hrLastErrorState = E_UNEXPECTED;
        return 0;
    }
    char* buffer = AllocStreamBuf(stream);
    if (buffer == nullptr) return 0;
    const int result = LocateRow(stream, buffer, length);
    delete[] buffer;
    return result;
}

int TQ_ExcelFilter::LocateRow(IStream* stream, char* buffer, unsigned short bofLength) {
    if (!ReadWholeBody(stream, buffer, bofLength, s_hrLastErrorState)) return 0;

    // The INDEX record stands right after the BOF in the files Excel writes;
    // other writers put sheet-header records first.
    unsigned short length = 0, id = 0;
    for (;;) {
        if (ReadControlBlock(stream, length, id) != 0 || (id != tq::kRecIndex && EndsIndexSearch(id))) {
            s_hrLastErrorState = E_UNEXPECTED;
            return 0;
        }
        if (id == tq::kRecIndex) break;
        if (ReadRecordBody(stream, buffer, length) == tqBodyShort) {
            s_hrLastErrorState = E_UNEXPECTED;
            return 0;
        }
    }
    if (!ReadWholeBody(stream, buffer, length, s_hrLastErrorState)) return 0;
    const size_t arrayAt = m_bBiff8Stream ? 16 : 12;
    if (length < arrayAt + 4) return 0;
    std::vector<uint32_t> dbCells((length - arrayAt) / 4);
    tq::LEReader index(buffer + arrayAt, length - arrayAt);
    for (uint32_t& position : dbCells) index.U32(position);

    const uint32_t globals = static_cast<uint32_t>(m_lGlobalsPos);
    for (const uint32_t position : dbCells) {
        const uint32_t dbCellPos = position + globals;
        HRESULT hr = SeekTo(stream, dbCellPos);
        if (hr != S_OK) {
            s_hrLastErrorState = hr;
            return 0;
        }
        if (ReadControlBlock(stream, length, id) != 0 || id != tq::kRecDBCell) {
            s_hrLastErrorState = E_UNEXPECTED;
            return 0;
        }
        if (!ReadWholeBody(stream, buffer, length, s_hrLastErrorState)) return 0;
        tq::LEReader dbCell(buffer, length);
        uint32_t distance = 0;
        if (!dbCell.U32(distance) || distance > dbCellPos) {
            s_hrLastErrorState = E_UNEXPECTED;
            return 0;
        }
        const unsigned offsets = std::min<unsigned>((length - 4u) / 2u, kMaxRowOffsets);
        uint16_t firstOffset = 0;
        if (offsets > 0) dbCell.U16(firstOffset);

        const uint64_t rowPos = dbCellPos - distance;
        hr = SeekTo(stream, rowPos);
        if (hr != S_OK) {
            s_hrLastErrorState = hr;
            return 0;
        }
        uint16_t firstRow = 0;
        if (ReadControlBlock(stream, length, id) != 0 || id != tq::kRecRow) {
            s_hrLastErrorState = E_UNEXPECTED;
            return 0;
        }
        if (!ReadWholeBody(stream, buffer, length, s_hrLastErrorState)) return 0;
        tq::LEReader row(buffer, length);
        if (!row.U16(firstRow)) {
            s_hrLastErrorState = E_UNEXPECTED;
            return 0;
        }
        if (int64_t{m_lSSRow} >= int64_t{firstRow} + offsets) continue;
        if (firstRow != m_lSSRow) {
            s_hrLastErrorState = E_UNEXPECTED;
            return 0;
        }
        // The first cell of the block's first row: its offset counts from the
        // end of that row's ROW record.
        hr = SeekTo(stream, rowPos + 4 + length + firstOffset);
        if (hr != S_OK) {
            s_hrLastErrorState = hr;
            return 0;
        }
        return 1;
    }
    return 0;
}
