// Guessing where records start in bytes from the middle of a sheet.
#include "excel/threads/record_start.h"

#include "biff/biff_ids.h"
#include "biff/record_reader.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace tq {

namespace {

// Whether a record of this id and body length is one a cell table commonly
// holds, with the length its kind has. Only a guess's input: a wrong answer
// costs time, never a result.
bool LooksLikeSheetRecord(unsigned short id, unsigned short length) {
    switch (id) {
        case kRecNumber: return length == 14;
        case kRecRK: return length == 10;
        case kRecLabelSST: return length == 10;
        case kRecBlank: return length == 6;
        case kRecBoolErr: return length == 8;
        case kRecRow: return length == 16;
        case kRecMulRK: return length >= 12 && (length - 6) % 6 == 0;
        case kRecMulBlank: return length >= 8 && length % 2 == 0;
        case kRecFormula: return length >= 20 && length <= TQ_ExcelFilter::kMaxRecordBody;
        case kRecLabel: return length >= 8 && length <= TQ_ExcelFilter::kMaxRecordBody;
        case kRecDBCell: return length >= 4 && length % 2 == 0 && length <= TQ_ExcelFilter::kMaxRecordBody;
        case kRecString: return length >= 3 && length <= TQ_ExcelFilter::kMaxRecordBody;
        case kRecShrFmla: return length >= 10 && length <= TQ_ExcelFilter::kMaxRecordBody;
        default: return false;
    }
}

}  // namespace

size_t FindRecordStart(const char* data, size_t size, size_t limit) {
    constexpr int kRun = 8;
    for (size_t start = 0; start < limit && start + kRecordHeaderBytes <= size; ++start) {
        size_t at = start;
        int run = 0;
        while (run < kRun && size - at >= kRecordHeaderBytes) {
            unsigned short id = 0, length = 0;
            ParseRecordHeader(data + at, id, length);
            if (!LooksLikeSheetRecord(id, length) || length > size - at - kRecordHeaderBytes) break;
            at += kRecordHeaderBytes + length;
            ++run;
        }
        // A run that reaches the end of the bytes exactly is as good as a full one.
        if (run == kRun || (run > 0 && at == size)) return start;
    }
    return size;
}

}  // namespace tq
