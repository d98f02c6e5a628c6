// Decoding a stretch of a worksheet's records into replay entries, and
// finding where records start in bytes taken from the middle of a sheet.
#include "excel/threads/sheet_segment.h"

#include <algorithm>
#include <cstring>

#include "biff/biff_ids.h"
#include "excel/cells/cell_path.h"
#include "excel/cells/cell_text.h"
#include "biff/le_reader.h"
#include "biff/record_reader.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace tq {

namespace {

SheetEntry OfKind(SheetEntry::Kind kind) {
    SheetEntry e{};
    e.kind = kind;
    return e;
}

// Whether a STRING body holds its whole text, so that reading it never
// looks for a CONTINUE record (which BIFF5 has none of).
bool StringIsWhole(const char* body, unsigned short length, bool biff8) {
    if (!biff8 || length < 3) return true;
    const size_t width = (body[2] & 0x01) ? 2 : 1;
    return LoadU16(body) <= (length - 3u) / width;
}

SheetEntry RecordOf(unsigned short id, unsigned short length, uint8_t flag) {
    SheetEntry e{};
    e.kind = SheetEntry::kRecord;
    e.row = id;
    e.col = length;
    e.type = flag;
    return e;
}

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

bool IsFormulaId(unsigned short id) { return id == kRecFormula || id == kRecFormula3 || id == kRecFormula4; }

// A cached result that the cell decoder makes a number of (a text result
// waits for its STRING record; an empty one is text).
bool FormulaIsNumeric(const char* result) {
    const FormulaResult kind = FormulaResultKind(result);
    return kind != FormulaResult::kText && kind != FormulaResult::kEmpty;
}

// LABELSST with its index, LABEL and RSTRING with the place of their text.
bool IsTextCell(unsigned short id, unsigned short length) {
    if (id == kRecLabelSST) return length >= 10;
    return (id == kRecLabel || id == kRecRString) && length >= 6;
}

bool FitsEntry(short decimals) { return decimals >= INT8_MIN && decimals <= INT8_MAX; }

}  // namespace

SegmentDecoder::SegmentDecoder(std::vector<XFFacts> classes, XFFacts unknown, uint32_t userLocale,
                               const TQ_CStringArray& sharedStrings, bool biff8, CellArea area)
    : m_classes(std::move(classes)), m_unknown(unknown), m_userLocale(userLocale), m_sharedStrings(sharedStrings),
      m_biff8(biff8), m_area(area), m_locales{userLocale} {
    auto place = [this](XFFacts& x) {
        x.localeIndex = 0;
        if (!x.hasLocale) return;
        const auto found = std::find(m_locales.begin() + 1, m_locales.end(), x.localeId);
        x.localeIndex = static_cast<uint8_t>(found - m_locales.begin());
        if (found == m_locales.end()) m_locales.push_back(x.localeId);
    };
    for (XFFacts& x : m_classes) place(x);
    place(m_unknown);
}

bool SegmentDecoder::AddedAsStepOrRecord(unsigned short id, const char* body, unsigned short length, size_t offset,
                                         EntryList& out) const {
    const int32_t row = LoadU16(body), col = LoadU16(body + 2);
    const RECT& r = m_area.selection;
    if (!(r.top <= row && row <= r.bottom && r.left <= col && col <= r.right)) {
        out.Add(OfKind(SheetEntry::kStep), offset);
        return true;
    }
    const int64_t hostRow = m_area.rowShift + row, hostCol = m_area.colShift + col;
    if (row == m_area.labelRow || hostRow < 0 || hostRow > INT32_MAX || hostCol < 0 || hostCol > INT32_MAX) {
        out.Add(RecordOf(id, length, 0), offset);
        return true;
    }
    return false;
}

bool SegmentDecoder::AddNumber(const char* body, double value, unsigned short xf, bool typed, CellDataType type,
                               size_t offset, EntryList& out) const {
    const NumberFacts n = ResolveNumber(value, xf, typed, type, m_userLocale,
                                        [this](unsigned short x) -> const XFFacts& { return ClassOf(x); });
    if (!FitsEntry(n.decimals)) return false;
    SheetEntry e;
    e.value = n.value;
    e.row = LoadU16(body);
    e.col = LoadU16(body + 2);
    e.kind = SheetEntry::kNumber;
    e.type = static_cast<uint8_t>(n.type);
    e.decimals = static_cast<int8_t>(n.decimals);
    // Another locale than the user's is the one of the XF's format.
    e.locale = n.locale == m_userLocale ? 0 : ClassOf(xf).localeIndex;
    out.Add(e, offset);
    return true;
}

bool SegmentDecoder::AddArray(const char* body, unsigned short length, size_t offset, EntryList& out) const {
    // As DeliverArrayCells takes the record: a row outside the rectangle
    // reaches no cell (nor the transfer buffer), a column outside it is
    // passed over, and a format's locale holds for the entries after it.
    const int32_t entries = length / 6 - 1;
    const int32_t row = LoadU16(body), first = LoadU16(body + 2);
    const RECT& r = m_area.selection;
    const size_t start = out.size();
    SheetEntry head{};
    head.kind = SheetEntry::kArrayHead;
    head.type = r.top <= row && row <= r.bottom && first <= r.right ? 1 : 0;
    out.Add(head, offset);
    if (!head.type) return true;
    const int64_t hostRow = m_area.rowShift + row;
    if (row == m_area.labelRow || hostRow < 0 || hostRow > INT32_MAX) {
        out.Truncate(start);
        return false;
    }
    uint8_t locale = 0;
    for (int32_t i = 0; i < entries; ++i) {
        const int32_t col = first + i;
        if (col > r.right) break;
        if (col < r.left) continue;
        const char* entry = body + 4 + 6 * static_cast<size_t>(i);
        const uint16_t xf = LoadU16(entry);
        const ArrayCell c = ResolveArrayEntry(xf, static_cast<int32_t>(LoadU32(entry + 2)),
                                              [this](unsigned short x) -> const XFFacts& { return ClassOf(x); });
        if (c.hasLocale) locale = ClassOf(xf).localeIndex;
        const int64_t hostCol = m_area.colShift + col;
        if (!FitsEntry(c.decimals) || col > UINT16_MAX || hostCol < 0 || hostCol > INT32_MAX) {
            out.Truncate(start);
            return false;
        }
        SheetEntry e{};
        e.kind = SheetEntry::kArrayCell;
        e.value = c.value;
        e.row = static_cast<uint16_t>(row);
        e.col = static_cast<uint16_t>(col);
        e.type = static_cast<uint8_t>(c.type);
        e.decimals = static_cast<int8_t>(c.decimals);
        e.locale = locale;
        out.Add(e, offset);
    }
    out[start].cellCount = static_cast<uint32_t>(out.size() - start - 1);
    return true;
}

bool SegmentDecoder::AddText(unsigned short id, const char* body, unsigned short length, size_t offset,
                             EntryList& out, StretchText& text) const {
    SheetEntry e{};
    e.kind = SheetEntry::kText;
    e.row = LoadU16(body);
    e.col = LoadU16(body + 2);
    e.text.at = static_cast<uint32_t>(text.size());
    e.type = 1;
    if (id == kRecLabelSST) {
        const int32_t index = static_cast<int32_t>(LoadU32(body + 6));
        if (index < 0 || index > m_sharedStrings.GetUpperBound()) return false;
        int textLength = 0;
        const char* stored = m_sharedStrings.GetText(index, &textLength);
        const size_t n = static_cast<size_t>(textLength);
        if (n) std::memcpy(text.Room(n), stored, n);
        text.Commit(n);
        e.text.length = static_cast<uint32_t>(n);
    } else {
        // The whole text, however much room the host has: a character cut at
        // the host's size is the same cut then (UTF-8 ends at a whole
        // character, BIFF5 bytes anywhere).
        LEReader r(body, length);
        r.SeekTo(6);
        const size_t room = 3 * size_t{length};
        const size_t n = DecodeCellString(r, m_biff8, text.Room(room), room);
        text.Commit(n);
        e.text.length = static_cast<uint32_t>(n);
        e.type = m_biff8 ? 1 : 0;
    }
    out.Add(e, offset);
    return true;
}

void SegmentDecoder::DecodeRecord(unsigned short id, const char* body, unsigned short length, size_t at,
                                  EntryList& out, StretchText& text) const {
    const bool number = (id == kRecNumber && length >= 14) || ((id == kRecRK || id == kRecRKAlt) && length >= 10) ||
                        (id == kRecBoolErr && length >= 8) ||
                        (IsFormulaId(id) && length >= 14 && FormulaIsNumeric(body + 6));
    const bool label = !number && IsTextCell(id, length);
    if ((number || label) && AddedAsStepOrRecord(id, body, length, at, out)) return;
    bool added = true;
    if (id == kRecNumber && length >= 14) {
        added = AddNumber(body, LoadF64(body + 6), LoadU16(body + 4), true, cdtNone, at, out);
    } else if ((id == kRecRK || id == kRecRKAlt) && length >= 10) {
        const double value = DecodeRk(static_cast<int32_t>(LoadU32(body + 6)));
        added = AddNumber(body, value, LoadU16(body + 4), true, cdtNone, at, out);
    } else if (id == kRecBoolErr && length >= 8) {
        // A Boolean or an error code, typed by neither the XF nor its format.
        const bool isError = body[7] != 0;
        const double value = isError ? 0.0 : static_cast<uint8_t>(body[6]);
        added = AddNumber(body, value, 0, false, isError ? cdtNone : cdtBoolean, at, out);
    } else if (number) {
        // A formula's cached number, Boolean or error code.
        const bool typed = FormulaResultKind(body + 6) != FormulaResult::kOther;
        const double value = typed ? FormulaResultNumber(body + 6) : 0.0;
        added = AddNumber(body, value, typed ? LoadU16(body + 4) : 0, typed, cdtNone, at, out);
    } else if (id == kRecMulRK && length >= 12) {
        added = AddArray(body, length, at, out);
    } else if (!label || !AddText(id, body, length, at, out, text)) {
        added = false;
    }
    // Whatever an entry cannot carry is decoded on replay by the loop's code.
    if (!added && IsCellRecordId(id)) {
        const bool whole = id == kRecString && StringIsWhole(body, length, m_biff8);
        out.Add(RecordOf(id, length, whole ? 1 : 0), at);
    }
}

size_t SegmentDecoder::Decode(const char* data, size_t size, size_t from, size_t end, EntryList& out,
                              StretchText& text) const {
    size_t at = from;
    while (at < end) {
        if (size - at < kRecordHeaderBytes) {
            out.Add(OfKind(SheetEntry::kStop), at);
            return at;
        }
        unsigned short id = 0, length = 0;
        ParseRecordHeader(data + at, id, length);
        // A body past the bytes at hand, and the records that end or open a
        // substream, are the record loop's to read (an EOF with a body ends
        // nothing: it is passed over below).
        if (length > size - at - kRecordHeaderBytes || (id == kRecEOF && length == 0) || IsBOFRecord(id)) {
            out.Add(OfKind(SheetEntry::kStop), at);
            return at;
        }
        if (length <= TQ_ExcelFilter::kMaxRecordBody && length != 0) {
            DecodeRecord(id, data + at + kRecordHeaderBytes, length, at, out, text);
        }  // else passed over, or nothing to decode
        at += kRecordHeaderBytes + length;
    }
    return at;
}

size_t SegmentDecoder::FindRecordStart(const char* data, size_t size, size_t limit) {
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
