// The BIFF record stream: the record buffer, header and body reads, the
// cell-data ids, and the walks that bring a stream to the selected sheet
// (SeekPastBOF), measure it (GetXLSize) and find one of its rows through the
// INDEX and DBCELL records (SeekToStreamPosition).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "biff/biff_ids.h"
#include "biff/le_reader.h"
#include "biff/record_reader.h"
#include "excel/filter_core.h"
#include "excel/sheet/used_area.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace {

using tq::RecordReader;

constexpr unsigned kMaxRowOffsets = 32;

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
bool FirstDimensions(RecordReader& walk, bool biff8, RECT& area) {
    unsigned short length = 0, id = 0;
    char* body = nullptr;
    while (walk.Header(id, length) == 0) {
        const bool dimensions = id == tq::kRecDimensions;
        const int read = dimensions ? walk.Body(length, body) : walk.Skip(length);
        if (read == tqBodyShort) break;
        if (read == tqBodyRead && dimensions && tq::ParseDimensions(body, length, biff8, area)) return true;
    }
    return false;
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
    RecordReader walk(stream, RecordReader::kReadExact);
    return walk.Ready() ? walk.Header(id, length) : 2;
}

int TQ_ExcelFilter::ReadRecordBody(IStream* stream, char* buffer, unsigned short length) {
    RecordReader walk(stream, RecordReader::kReadExact);
    if (!walk.Ready()) return tqBodyShort;
    char* body = nullptr;
    const int read = walk.Body(length, body);
    if (read == tqBodyRead && length != 0) std::memcpy(buffer, body, length);
    return read;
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
    RecordReader walk(stream, RecordReader::kReadExact);
    if (!walk.Ready()) return 0;
    unsigned short length = 0, id = 0;
    char* body = nullptr;
    const uint32_t recorded = tq::FilterCore::SelectedSheetOffset(*this);

    if (recorded != 0) {
        const HRESULT hr = walk.Seek(recorded);
        if (hr != S_OK) return walk.Fail(hr);
        if (walk.Header(id, length) != 0 || walk.Body(length, body) != tqBodyRead || !tq::IsBOFRecord(id))
            return walk.Fail(E_UNEXPECTED);
        return 1;
    }

    // Counting: only BOFs at the top level open a sheet; an embedded chart's
    // BOF inside a worksheet does not.
    int32_t worksheets = -1;
    int depth = 0;
    while (walk.Header(id, length) == 0) {
        const bool bof = tq::IsBOFRecord(id);
        const int read = bof ? walk.Body(length, body) : walk.Skip(length);
        if (read == tqBodyShort) break;
        if (bof) {
            const unsigned short type = BOFSubstream(body, read, length);
            // Worksheets never nest: one met inside a substream follows a
            // substream whose EOF is missing.
            if (type == tq::kSubstreamWorksheet) depth = 0;
            if (depth == 0 && tq::FilterCore::IsSelectedSheetBOF(*this, 0, type, worksheets)) return 1;
            ++depth;
        } else if (tq::IsEOFRecord(id) && depth > 0) {
            --depth;
        }
    }
    walk.Seek(0);
    return 0;
}

int TQ_ExcelFilter::GetXLSize(IStream* stream) {
    const int inSheet = SeekPastBOF(stream, m_lCurSheet);
    const bool biff8 = m_bBiff8Stream != 0;
    RECT area = {0, 0, -1, -1};
    bool measured = false;
    // The selected sheet is walked whole: its DIMENSIONS record alone may
    // leave value cells outside. Without it, only the first DIMENSIONS of
    // the stream is looked for.
    RecordReader walk(stream, inSheet ? RecordReader::kReadAhead : RecordReader::kReadExact);
    if (!walk.Ready()) return 0;
    if (inSheet) {
        tq::SheetMeasure measure;
        uint64_t first = 0;
        if (!walk.Position(first) ||
            !tq::MeasureSheetOnThreads(walk, first, SheetLimit(m_dwaSheetOffsets, first), biff8, measure))
            measure = tq::MeasureSheet(walk, biff8);
        // A sheet without a usable DIMENSIONS record is measured by its cells,
        // when the walk saw all of them.
        measured = measure.hasDimensions || measure.reachedEnd;
        area = measure.area;
    } else {
        measured = FirstDimensions(walk, biff8, area);
    }
    if (measured) {
        m_rcSelection = area;
        m_lSheetRows = static_cast<int32_t>(int64_t{area.bottom} + 1);
        m_lSheetCols = static_cast<int32_t>(int64_t{area.right} + 1);
    }
    walk.Seek(0);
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

// Reads a body whole; on failure stores what the read reported (a body
// longer than any record's is no record the lookup can use).
bool ReadWholeBody(RecordReader& walk, unsigned short length, char*& body) {
    const int read = walk.Body(length, body);
    if (read == tqBodyRead) return true;
    return walk.Fail(read == tqBodyPassedOver ? E_UNEXPECTED : walk.LastReadResult());
}

// The `wanted` record at `position`, read whole; on failure stores the seek's
// HRESULT, E_UNEXPECTED for a record of another kind, or what the body's read
// reported.
bool ReadRecordAt(RecordReader& walk, uint64_t position, uint16_t wanted, unsigned short& length, char*& body) {
    const HRESULT hr = walk.Seek(position);
    if (hr != S_OK) return walk.Fail(hr);
    unsigned short id = 0;
    if (walk.Header(id, length) != 0 || id != wanted) return walk.Fail(E_UNEXPECTED);
    return ReadWholeBody(walk, length, body);
}

// Records that only come after the INDEX record of a sheet: once one of them
// is met there is no INDEX to find.
bool EndsIndexSearch(uint16_t id) {
    return tq::IsBOFRecord(id) || tq::IsEOFRecord(id) || id == tq::kRecDimensions || id == tq::kRecRow ||
           tq::IsValueCellRecord(id) || id == tq::kRecBlank || id == tq::kRecMulBlank || id == tq::kRecDBCell;
}

}  // namespace

int TQ_ExcelFilter::XLSeekToPosition(IStream* stream) {
    const uint32_t bofPos = tq::FilterCore::SelectedSheetOffset(*this);
    if (bofPos == 0) return RecordReader::Fail(E_UNEXPECTED);
    RecordReader walk(stream, RecordReader::kReadExact);
    if (!walk.Ready()) return 0;
    const HRESULT hr = walk.Seek(bofPos);
    if (hr != S_OK) return walk.Fail(hr);
    unsigned short length = 0, id = 0;
    if (walk.Header(id, length) != 0) return 0;
    if (!tq::IsBOFRecord(id)) return walk.Fail(E_UNEXPECTED);
    return tq::FilterCore::LocateRow(*this, walk, length);
}

int tq::FilterCore::LocateRow(TQ_ExcelFilter& f, RecordReader& walk, unsigned short bofLength) {
    char* body = nullptr;
    if (!ReadWholeBody(walk, bofLength, body)) return 0;

    // The INDEX record stands right after the BOF in the files Excel writes;
    // other writers put sheet-header records first.
    unsigned short length = 0, id = 0;
    for (;;) {
        if (walk.Header(id, length) != 0 || (id != tq::kRecIndex && EndsIndexSearch(id)))
            return walk.Fail(E_UNEXPECTED);
        if (id == tq::kRecIndex) break;
        if (walk.Skip(length) == tqBodyShort) return walk.Fail(E_UNEXPECTED);
    }
    if (!ReadWholeBody(walk, length, body)) return 0;
    const size_t arrayAt = f.m_bBiff8Stream ? 16 : 12;
    if (length < arrayAt + 4) return 0;
    std::vector<uint32_t> dbCells((length - arrayAt) / 4);
    tq::LEReader index(body + arrayAt, length - arrayAt);
    for (uint32_t& position : dbCells) index.U32(position);

    const uint32_t globals = static_cast<uint32_t>(f.m_lGlobalsPos);
    for (const uint32_t position : dbCells) {
        const uint32_t dbCellPos = position + globals;
        if (!ReadRecordAt(walk, dbCellPos, tq::kRecDBCell, length, body)) return 0;
        tq::LEReader dbCell(body, length);
        uint32_t distance = 0;
        if (!dbCell.U32(distance) || distance > dbCellPos) return walk.Fail(E_UNEXPECTED);
        const unsigned offsets = std::min<unsigned>((length - 4u) / 2u, kMaxRowOffsets);
        uint16_t firstOffset = 0;
        if (offsets > 0) dbCell.U16(firstOffset);

        const uint64_t rowPos = dbCellPos - distance;
        if (!ReadRecordAt(walk, rowPos, tq::kRecRow, length, body)) return 0;
        uint16_t firstRow = 0;
        if (!tq::LEReader(body, length).U16(firstRow)) return walk.Fail(E_UNEXPECTED);
        if (int64_t{f.m_lSSRow} >= int64_t{firstRow} + offsets) continue;
        if (firstRow != f.m_lSSRow) return walk.Fail(E_UNEXPECTED);
        // The first cell of the block's first row: its offset counts from the
        // end of that row's ROW record.
        const HRESULT hr = walk.Seek(rowPos + tq::kRecordHeaderBytes + length + firstOffset);
        return hr == S_OK ? 1 : walk.Fail(hr);
    }
    return 0;
}
