// Handing decoded cells to the host: as the label of its column when a cell
// lies in the row that gives names, else as a value at its host position;
// the bulk of a sheet (numbers, texts, cursor steps, MULRK cells) in runs
// that keep the cursor out of memory between the host's calls.
#include "excel/cells/cell_delivery.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "biff/le_reader.h"
#include "biff/record_reader.h"
#include "biff/utf8_text.h"
#include "excel/cells/cell_path.h"
#include "excel/cells/cell_text.h"
#include "excel/globals/xf_class.h"

namespace tq {

namespace {

// Where a cell of the rectangle goes in the host's sheet, in 32 bits that
// wrap: exact for every cell the decoder gave a place.
struct CellScope {
    explicit CellScope(const CellArea& a, int32_t sheetCols)
        : rowBase(static_cast<uint32_t>(a.startRow) - static_cast<uint32_t>(a.selection.top) -
                  (a.labelRow >= 0 ? 1u : 0u)),
          colBase(static_cast<uint32_t>(a.startCol) - static_cast<uint32_t>(a.selection.left)),
          lastCol(int64_t{sheetCols} - 1) {}
    int32_t HostRow(uint32_t row) const { return static_cast<int32_t>(rowBase + row); }
    int32_t HostCol(uint32_t col) const { return static_cast<int32_t>(colBase + col); }

    uint32_t rowBase, colBase;
    int64_t lastCol;  // the cursor's last column
};

inline void Copy16(char* to, const char* from) {
    uint64_t half[2];
    std::memcpy(half, from, 16);
    std::memcpy(to, half, 16);
}

// `n` bytes, without a call for the texts most cells hold; nothing past
// them is written (the host sees the rest of the buffer as it was), so a
// length that is no whole number of blocks ends with one that overlaps.
inline void CopyText(char* to, const char* from, size_t n) {
    if (n >= 16) {
        if (n > 256) {
            std::memcpy(to, from, n);
            return;
        }
        for (size_t at = 0; at + 16 < n; at += 16) Copy16(to + at, from + at);
        Copy16(to + n - 16, from + n - 16);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// An entry's text into the transfer buffer of `size` bytes, cut to fit (at
// a whole UTF-8 character when it is UTF-8) and NUL-terminated; its length.
inline size_t PutText(char* buffer, int32_t size, const char* text, const SheetEntry& e) {
    const char* const from = text + e.text.at;
    const size_t length = e.text.length;
    const size_t cap = static_cast<size_t>(size) - 1;
    const size_t n = length <= cap ? length : e.type ? Utf8Prefix(from, length, cap) : cap;
    CopyText(buffer, from, n);
    buffer[n] = '\0';
    return n;
}

inline int PutNumberValue(TQ_Junction* junction, char* buffer, int32_t row, int32_t col, double value,
                          CellDataType type, int16_t decimals, uint32_t locale) {
    std::memcpy(buffer, &value, sizeof value);
    CellFormatInfo info{8, decimals, locale};
    return junction->PutCellValue(row, col, buffer, type, &info);
}

inline int PutTextValue(TQ_Junction* junction, char* buffer, int32_t row, int32_t col, size_t n,
                        uint32_t userLocale) {
    CellFormatInfo info{static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n), 0, userLocale};
    return junction->PutCellValue(row, col, buffer, cdtText, &info);
}

// The host's answer to one cell outside the runs: a cell it did not take
// ends the import (E_ABORT); a cell it took counts and steps the cursor.
inline int Placed(TQ_ExcelFilter& f, int flags, int64_t& remaining) {
    if ((flags & 3) != 1) {
        TQ_ExcelFilter::s_hrLastErrorState = E_ABORT;
        return 0;
    }
    --remaining;
    FilterCore::StepCursor(f);
    return 1;
}

}  // namespace

CellDecoder CellPath::MakeDecoder(TQ_ExcelFilter& f) {
    // Every XF classified here, on the calling thread: decoding threads only read.
    const int32_t xfCount = f.m_aXFFormats.GetSize();
    std::vector<XFFacts> classes;
    classes.reserve(static_cast<size_t>(xfCount));
    for (int32_t x = 0; x < xfCount; ++x) {
        const XFClass& c = CachedXF(f, static_cast<unsigned short>(x));
        classes.push_back(XFFacts{c.type, c.localeId, c.decimals, c.hasLocale, 0});
    }
    const XFClass& u = CachedXF(f, static_cast<unsigned short>(xfCount));
    const RECT& r = f.m_rcSelection;
    const CellArea area{r, f.m_bFirstRowNames ? r.top : -1, f.m_lStartRow, f.m_lStartCol};
    return CellDecoder(std::move(classes), XFFacts{u.type, u.localeId, u.decimals, u.hasLocale, 0},
                       State(f).m_lUserLocale, f.m_saSharedStrings, f.m_bBiff8Stream != 0, area);
}

// The cell a waiting formula stands for, with the text in the transfer
// buffer (`text`: its `n` bytes) or without a value; a column name is the
// buffer as it stands.
int CellPath::DeliverPendingCell(TQ_ExcelFilter& f, FilterState& s, char* buffer, bool text, size_t n,
                                 int64_t& remaining) {
    if (s.m_nPendingKind == SheetEntry::kLabelNumber) {
        if (f.m_pJunction->PutLabel(s.m_lPendingCol, buffer, 1)) {
            StepCursor(f);
            --remaining;
        }
        return 1;
    }
    if (s.m_nPendingKind != SheetEntry::kNumber) return 1;
    f.m_lCurRow = s.m_lPendingRow;
    f.m_lCurCol = s.m_lPendingCol;
    const int flags =
        text ? PutTextValue(f.m_pJunction, buffer, s.m_lPendingRow, s.m_lPendingCol, n, s.m_lUserLocale)
             : PutNumberValue(f.m_pJunction, buffer, s.m_lPendingRow, s.m_lPendingCol, 0.0, cdtNone,
                              s.m_nPendingDecimals, s.m_lUserLocale);
    return Placed(f, flags, remaining);
}

int CellPath::DeliverPendingFormula(TQ_ExcelFilter& f, int64_t& remaining) {
    FilterState& s = State(f);
    if (!s.m_bPendingString) return 1;
    s.m_bPendingString = 0;
    int32_t size = 0;
    char* const buffer = UsableTransferBuffer(f, size);
    if (!buffer) return 0;
    if (s.m_nPendingKind == SheetEntry::kLabelNumber) FormatFixed6(0.0, buffer, static_cast<size_t>(size));
    return DeliverPendingCell(f, s, buffer, false, 0, remaining);
}

int CellPath::DeliverFormulaString(TQ_ExcelFilter& f, RecordReader* reader, const char* body, unsigned short length,
                                   int64_t& remaining) {
    FilterState& s = State(f);
    s.m_bPendingString = 0;
    int32_t size = 0;
    char* const buffer = UsableTransferBuffer(f, size);
    if (!buffer) return 0;
    const size_t cap = static_cast<size_t>(size) - 1;
    size_t n = 0;
    if (!reader || !f.m_bBiff8Stream) {
        LEReader r(body, length);
        n = DecodeCellString(r, f.m_bBiff8Stream != 0, buffer, cap);
    } else {
        n = CollectContinuedString(s, *reader, body, length, buffer, cap);
    }
    buffer[n] = '\0';
    return DeliverPendingCell(f, s, buffer, true, n, remaining);
}

// The entries of kinds up to kArrayHead from `at` on, up to an entry of
// another kind or the end (kDelivered, `at` on it), or to the entry that
// fails the import or delivers the rectangle's last cell.
CellPath::End CellPath::DeliverRun(TQ_ExcelFilter& f, FilterState& s, const CellDecoder& d, const SheetEntry* entries,
                                   size_t count, const char* text, size_t& at, int64_t& remainingCells) {
    const CellScope scope(d.Area(), f.m_lSheetCols);
    const uint32_t* const locales = d.Locales();
    const uint32_t userLocale = locales[0];
    TQ_Junction* const junction = f.m_pJunction;
    // A formula that waits for its text gets none: the run's first entry is
    // the next cell record (no entry of a run leaves a formula waiting).
    if (s.m_bPendingString && DeliverPendingFormula(f, remainingCells) != 1) return kFailed;
    // The cursor lives here between the host's calls; the filter holds it
    // whenever the host is called and when the run ends.
    int32_t ssRow = f.m_lSSRow, ssCol = f.m_lSSCol;
    // Held here too: the host's calls would make the compiler keep it in memory.
    int64_t remaining = remainingCells;
    // A MULRK's cells: no step before a cell, one after each one delivered
    // (and after each column name, taken or not), one transfer buffer for
    // all; a stop ends the record only. 1: the import goes on; 0: it fails.
    auto deliverArray = [&](const SheetEntry& head, const SheetEntry* cells) -> int {
        char* const buffer = static_cast<char*>(junction->TransferBuffer());
        if (buffer == nullptr || junction->TransferBufferSize() < 8) {
            TQ_ExcelFilter::s_hrLastErrorState = E_POINTER;
            return 0;
        }
        for (uint32_t k = 0; k < head.cellCount; ++k) {
            const SheetEntry& c = cells[k];
            const int32_t col = scope.HostCol(uint32_t{head.col} + c.col);
            f.m_lSSRow = ssRow;
            f.m_lSSCol = ssCol;
            if (head.type == 2) {
                std::memcpy(buffer, &c.value, sizeof c.value);
                char label[400];
                FormatFixed6(c.value, label, sizeof label);
                if (junction->PutLabel(col, label, 1)) --remaining;
                ssRow = f.m_lSSRow;
                ssCol = f.m_lSSCol;
                NextCursor(ssRow, ssCol, scope.lastCol);
                continue;
            }
            const int32_t row = scope.HostRow(head.row);
            f.m_lCurRow = row;
            f.m_lCurCol = col;
            int flags = 0;
            if (c.kind == SheetEntry::kArrayCell) {
                flags = PutNumberValue(junction, buffer, row, col, c.value, static_cast<CellDataType>(c.type),
                                       c.decimals, locales[c.locale]);
            } else {
                WideFacts w;
                std::memcpy(&w, text + c.text.at, sizeof w);
                flags = PutNumberValue(junction, buffer, row, col, w.value, static_cast<CellDataType>(c.type),
                                       w.decimals, w.locale);
            }
            ssRow = f.m_lSSRow;
            ssCol = f.m_lSSCol;
            if (flags & 2) return 1;
            if (!(flags & 1)) {
                TQ_ExcelFilter::s_hrLastErrorState = E_ABORT;
                return 0;
            }
            --remaining;
            NextCursor(ssRow, ssCol, scope.lastCol);
        }
        return 1;
    };
    size_t i = at;
    End end = kDelivered;
    for (; i < count; ++i) {
        const SheetEntry& e = entries[i];
        if (e.kind >= SheetEntry::kArrayHead) {
            if (e.kind != SheetEntry::kArrayHead) break;
            // The import ends, if it does, at the record's head.
            if (e.type && !deliverArray(e, entries + i + 1)) {
                end = kFailed;
                break;
            }
            if (remaining <= 0) {
                end = kLastCell;
                break;
            }
            i += e.cellCount;
            continue;
        }
        NextCursor(ssRow, ssCol, scope.lastCol);
        if (e.kind != SheetEntry::kStep) {
            char* const buffer = static_cast<char*>(junction->TransferBuffer());
            const int32_t size = junction->TransferBufferSize();
            if (buffer == nullptr || size < 8) {
                TQ_ExcelFilter::s_hrLastErrorState = E_POINTER;
                end = kFailed;
                break;
            }
            const int32_t row = scope.HostRow(e.row), col = scope.HostCol(e.col);
            f.m_lSSRow = ssRow;
            f.m_lSSCol = ssCol;
            f.m_lCurRow = row;
            f.m_lCurCol = col;
            int flags = 0;
            if (e.kind == SheetEntry::kNumber) {
                flags = PutNumberValue(junction, buffer, row, col, e.value, static_cast<CellDataType>(e.type),
                                       e.decimals, locales[e.locale]);
            } else {
                const size_t n = PutText(buffer, size, text, e);
                flags = PutTextValue(junction, buffer, row, col, n, userLocale);
            }
            // A stop fails the import as a refusal does.
            if ((flags & 3) != 1) {
                TQ_ExcelFilter::s_hrLastErrorState = E_ABORT;
                remainingCells = remaining;
                at = i;
                return kFailed;
            }
            // The host may have moved the cursor (SeekToStreamPosition).
            ssRow = f.m_lSSRow;
            ssCol = f.m_lSSCol;
            NextCursor(ssRow, ssCol, scope.lastCol);
            --remaining;
        }
        if (remaining <= 0) {
            end = kLastCell;
            break;
        }
    }
    f.m_lSSRow = ssRow;
    f.m_lSSCol = ssCol;
    remainingCells = remaining;
    at = i;
    return end;
}

// One entry of the kinds after the runs': 1 when the import goes on, 0
// when it fails, -1 when its record is the loop's to read.
int CellPath::DeliverOne(TQ_ExcelFilter& f, FilterState& s, const CellDecoder& d, const char* body,
                         const SheetEntry& e, const char* text, int64_t& remaining) {
    switch (e.kind) {
        case SheetEntry::kString:
            if (!s.m_bPendingString) return 1;
            // A formula's text that goes on in CONTINUE records is the loop's
            // to read; a whole one never touches the reader.
            if (!e.type) return -1;
            return DeliverFormulaString(f, nullptr, body, e.col, remaining);
        case SheetEntry::kStop: return -1;
        case SheetEntry::kNone: return 1;
        default: break;
    }
    if (s.m_bPendingString && DeliverPendingFormula(f, remaining) != 1) return 0;
    StepCursor(f);
    const CellArea& area = d.Area();
    const int32_t row = static_cast<int32_t>(area.HostRow(e.row)), col = static_cast<int32_t>(area.HostCol(e.col));
    if (e.kind == SheetEntry::kFormulaText) {
        s.m_bPendingString = 1;
        s.m_lPendingRow = row;
        s.m_lPendingCol = col;
        s.m_nPendingKind = e.deferred.kind;
        s.m_nPendingDecimals = e.deferred.decimals;
        return 1;
    }
    int32_t size = 0;
    char* const buffer = UsableTransferBuffer(f, size);
    if (!buffer) return 0;
    switch (e.kind) {
        case SheetEntry::kNumberWide: {
            WideFacts w;
            std::memcpy(&w, text + e.text.at, sizeof w);
            f.m_lCurRow = row;
            f.m_lCurCol = col;
            const int flags = PutNumberValue(f.m_pJunction, buffer, row, col, w.value,
                                             static_cast<CellDataType>(e.type), w.decimals, w.locale);
            return Placed(f, flags, remaining);
        }
        case SheetEntry::kLabelNumber:
        case SheetEntry::kLabelText:
            if (e.kind == SheetEntry::kLabelNumber) {
                FormatFixed6(e.value, buffer, static_cast<size_t>(size));
            } else {
                PutText(buffer, size, text, e);
            }
            if (f.m_pJunction->PutLabel(col, buffer, 1)) {
                StepCursor(f);
                --remaining;
            }
            return 1;
        case SheetEntry::kBadIndex:
            TQ_ExcelFilter::s_hrLastErrorState = STG_E_DOCFILECORRUPT;
            return 0;
        default:
            return 1;  // kPlaceless
    }
}

CellPath::End CellPath::Deliver(TQ_ExcelFilter& f, const CellDecoder& d, const char* bytes, const EntryList& entries,
                                const char* text, size_t& at, int64_t& remaining) {
    FilterState& s = State(f);
    const SheetEntry* const list = entries.data();
    const size_t n = entries.size();
    size_t i = at;
    while (i < n) {
        if (list[i].kind <= SheetEntry::kArrayHead) {
            const End end = DeliverRun(f, s, d, list, n, text, i, remaining);
            if (end == kDelivered) continue;
            at = i;
            return end;
        }
        const int status = DeliverOne(f, s, d, bytes + entries.BodyAt(i), list[i], text, remaining);
        if (status != 1 || remaining <= 0) {
            at = i;
            return status < 0 ? kLoopsRecord : status == 0 ? kFailed : kLastCell;
        }
        ++i;
    }
    at = n;
    return kDelivered;
}

const CellDecoder& CellPath::RecordDecoder(TQ_ExcelFilter& f) {
    FilterState& s = State(f);
    const RECT& r = f.m_rcSelection;
    // What MakeDecoder reads: the XF classes hold while the tables' sizes
    // and the date mode do (as their own cache does).
    const int64_t madeFrom[] = {f.m_aXFFormats.GetSize(), f.m_aXLFormats.GetSize(), f.m_lDateMode,
                                s.m_lUserLocale,          r.left,                   r.top,
                                r.right,                  r.bottom,                 f.m_bFirstRowNames,
                                f.m_lStartRow,            f.m_lStartCol,            f.m_bBiff8Stream};
    static_assert(sizeof madeFrom == sizeof s.m_aRecordDecoderMadeFrom, "one slot per input");
    if (!s.m_pRecordDecoder || std::memcmp(madeFrom, s.m_aRecordDecoderMadeFrom, sizeof madeFrom) != 0) {
        s.m_pRecordDecoder = std::make_shared<const CellDecoder>(MakeDecoder(f));
        std::memcpy(s.m_aRecordDecoderMadeFrom, madeFrom, sizeof madeFrom);
    }
    return *s.m_pRecordDecoder;
}

int CellPath::DeliverRecord(TQ_ExcelFilter& f, unsigned short id, const char* body, unsigned short length,
                            int64_t& remaining) {
    const CellDecoder& decoder = RecordDecoder(f);
    EntryList entries;
    StretchText text;
    decoder.DecodeRecord(id, body, length, 0, entries, text);
    size_t at = 0;
    const End end = Deliver(f, decoder, body, entries, text.data(), at, remaining);
    // No reader: a STRING's text is what its own record holds.
    if (end == kLoopsRecord) return DeliverFormulaString(f, nullptr, body, length, remaining);
    return end == kFailed ? 0 : 1;
}

// A BIFF8 string longer than its record goes on in CONTINUE records, each
// opening with an option byte that gives the width of its characters.
size_t CellPath::CollectContinuedString(FilterState& s, RecordReader& reader, const char* body,
                                        unsigned short length, char* out, size_t cap) {
    std::string& text = s.m_sStringScratch;
    text.clear();
    LEReader r(body, length);
    uint16_t cch = 0;
    uint8_t options = 0;
    if (!r.U16(cch) || !r.U8(options)) return 0;
    uint32_t pendingHigh = 0;
    size_t remaining = cch;
    size_t width = (options & 0x01) ? 2 : 1;
    const char* chars = r.Current();
    size_t room = r.Remaining();
    for (;;) {
        const size_t units = std::min(remaining, room / width);
        if (width == 2) {
            AppendUtf16LE(text, chars, units, pendingHigh);
        } else {
            AppendLatin1(text, chars, units);
        }
        remaining -= units;
        if (remaining == 0 || !NextContinueRecord(reader, body, length) || length < 1) break;
        width = (body[0] & 0x01) ? 2 : 1;
        chars = body + 1;
        room = length - 1u;
    }
    FlushUtf16(text, pendingHigh);
    size_t n = Utf8Prefix(text.data(), text.size(), cap);
    const void* nul = std::memchr(text.data(), 0, n);
    if (nul) n = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
    std::memcpy(out, text.data(), n);
    return n;
}

}  // namespace tq
