// Number formats: the FORMAT and XF tables, the date system and the globals
// pass of the two-pass import. What a cell's XF makes of its value is in
// xf_class.cpp.
#include <cstdint>
#include <memory>

#include "biff/biff_ids.h"
#include "biff/le_reader.h"
#include "biff/record_reader.h"
#include "excel/filter_core.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace {

using tq::IsBOFRecord;
using tq::kRecDateMode;
using tq::kRecEOF;
using tq::kRecFormat;
using tq::kRecSST;
using tq::kRecXF;

// The tables grow by a fixed step when left to themselves, which copies the
// table once per step: a workbook of many XF or FORMAT records would cost
// allocations in the square of its size. Doubling the room whenever the
// count reaches a power of two keeps them in proportion.
void MakeRoomForOneMore(TQ_CPtrArray& table) {
    const int count = table.GetSize();
    if (count >= 16 && (count & (count - 1)) == 0) table.SetSize(2 * count, -1);
}

// The table owns the record once it holds it; until then, the caller does.
template <class Record>
void Append(TQ_CPtrArray& table, std::unique_ptr<Record> record) {
    MakeRoomForOneMore(table);
    table.Add(record.get());
    record.release();
}

}  // namespace

int TQ_ExcelFilter::ProcessFormatRecord(int32_t recordType, const char* body) {
    return ProcessFormatRecord(recordType, body, kMaxRecordBody);
}

int TQ_ExcelFilter::ProcessFormatRecord(int32_t recordType, const char* body, unsigned short length) {
    if (recordType != kRecFormat && recordType != kRecXF) return 0;
    if (!body) return 0;
    tq::FilterCore::State(*this).m_vXFClasses.clear();
    try {
        if (recordType == kRecFormat)
            Append(m_aXLFormats, std::make_unique<CXLFormat>(body, length, m_bBiff8Stream));
        else
            Append(m_aXFFormats, std::make_unique<CXFFormat>(body, length));
    } catch (...) {
        return 0;
    }
    return 1;
}

int TQ_ExcelFilter::ReadXLGlobalData(IStream* stream) {
    tq::FilterCore::ResetWorkbookState(*this);
    tq::RecordReader reader(stream);
    if (!reader.Ready()) return 0;
    int result = 1;
    for (;;) {
        unsigned short length = 0, id = 0;
        const int header = reader.Header(id, length);
        if (header == 1) break;
        if (header != 0) {
            result = 0;
            break;
        }
        if (id == kRecEOF) break;
        if (length == 0) continue;
        char* buffer = nullptr;
        const int body = reader.Body(length, buffer);
        if (body == tqBodyShort) {
            result = 0;
            break;
        }
        if (body == tqBodyPassedOver || IsBOFRecord(id)) continue;
        // Of the shared strings, the first table read is kept.
        if (tq::FilterCore::TakeGlobalsRecord(*this, reader, id, buffer, length, m_saSharedStrings.GetSize() == 0) ==
            0) {
            result = 0;
            break;
        }
    }
    return result;
}

int tq::FilterCore::TakeGlobalsRecord(TQ_ExcelFilter& f, RecordReader& reader, unsigned short id,
                                      const char* body, unsigned short length, bool sharedStrings) {
    if (id == kRecFormat || id == kRecXF) return f.ProcessFormatRecord(id, body, length) ? 1 : 0;
    if (id == kRecDateMode) {
        uint16_t mode = 0;
        if (LEReader(body, length).U16(mode)) f.m_lDateMode = mode;
        return 1;
    }
    if (id == kRecSST && sharedStrings) {
        // A table cut short keeps the strings read; the pass goes on.
        ReadSharedStrings(f, reader, body, length);
        return 1;
    }
    return -1;
}

void tq::FilterCore::ResetWorkbookState(TQ_ExcelFilter& f) {
    FilterState& s = State(f);
    f.m_aXLFormats.DeleteAllElements();
    f.m_aXFFormats.DeleteAllElements();
    f.m_lDateMode = 0;
    f.m_saSharedStrings.RemoveAll();
    s.m_vXFClasses.clear();
    s.m_nClassXFCount = -1;
    s.m_nClassFormatCount = -1;
    s.m_vFormatLookup.clear();
    s.m_nFormatLookupCount = -1;
    s.m_pRecordDecoder.reset();
    s.m_bPendingString = 0;
}
