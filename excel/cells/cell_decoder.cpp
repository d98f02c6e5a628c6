// Decoding a worksheet's cell records into entries. A numeric cell costs no
// string work and no allocation: its type, locale and decimals come from
// the XF facts taken when the decoder was made.
#include "excel/cells/cell_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "biff/biff_ids.h"
#include "biff/le_reader.h"
#include "biff/record_reader.h"
#include "excel/cells/cell_path.h"
#include "excel/cells/cell_text.h"
#include "tarquell/TQ_BaseFilter.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace tq {

namespace {

SheetEntry OfKind(SheetEntry::Kind kind) {
    SheetEntry e{};
    e.kind = kind;
    return e;
}

SheetEntry At(SheetEntry::Kind kind, int32_t row, int32_t col) {
    SheetEntry e{};
    e.kind = kind;
    e.row = static_cast<uint16_t>(row);
    e.col = static_cast<uint16_t>(col);
    return e;
}

bool IsFormulaId(unsigned short id) { return id == kRecFormula || id == kRecFormula3 || id == kRecFormula4; }

bool FitsEntry(short decimals) { return decimals >= INT8_MIN && decimals <= INT8_MAX; }

// Whether a STRING body holds its whole text, so that reading it never
// looks for a CONTINUE record (which BIFF5 has none of).
bool StringIsWhole(const char* body, unsigned short length, bool biff8) {
    if (!biff8 || length < 3) return true;
    const size_t width = (body[2] & 0x01) ? 2 : 1;
    return LoadU16(body) <= (length - 3u) / width;
}

// The facts of a number the entry cannot hold go into the text.
uint32_t PutWide(StretchText& text, double value, uint32_t locale, int16_t decimals) {
    const WideFacts facts{value, locale, decimals};
    const uint32_t at = static_cast<uint32_t>(text.size());
    std::memcpy(text.Room(sizeof facts), &facts, sizeof facts);
    text.Commit(sizeof facts);
    return at;
}

}  // namespace

// A cell's number as the host receives it.
struct CellDecoder::Number {
    double value;
    CellDataType type;
    int16_t decimals;
    uint32_t locale;       // the locale id
    uint32_t localeIndex;  // its place in Locales()
};

CellDecoder::CellDecoder(std::vector<XFFacts> classes, XFFacts unknown, uint32_t userLocale,
                         const TQ_CStringArray& sharedStrings, bool biff8, CellArea area)
    : m_classes(std::move(classes)), m_unknown(unknown), m_userLocale(userLocale), m_sharedStrings(sharedStrings),
      m_biff8(biff8), m_area(area), m_locales{userLocale} {
    auto place = [this](XFFacts& x) {
        x.localeIndex = 0;
        if (!x.hasLocale) return;
        const auto found = std::find(m_locales.begin() + 1, m_locales.end(), x.localeId);
        x.localeIndex = static_cast<uint32_t>(found - m_locales.begin());
        if (found == m_locales.end()) m_locales.push_back(x.localeId);
    };
    for (XFFacts& x : m_classes) place(x);
    place(m_unknown);
    m_plain.reserve(m_classes.size());
    for (const XFFacts& x : m_classes) {
        const bool plain = x.decimals <= INT8_MAX && (!x.hasLocale || x.localeIndex < kNamedLocales);
        m_plain.push_back(PlainXF{static_cast<uint8_t>(plain), static_cast<uint8_t>(x.type),
                                  static_cast<uint8_t>(x.hasLocale ? x.localeIndex : 0),
                                  static_cast<uint8_t>(Is1900DateType(x.type)), x.decimals});
    }
    // Landing's rule for a whole rectangle: the data rows (past the row of
    // names) and the columns that have a place in the host's sheet.
    const RECT& r = m_area.selection;
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX)); };
    const int64_t firstRow = int64_t{r.top} + (m_area.labelRow >= 0 ? 1 : 0);
    m_valueTop = clamp(std::max(firstRow, firstRow - m_area.startRow));
    m_valueBottom = clamp(std::min(int64_t{r.bottom}, firstRow - m_area.startRow + INT32_MAX));
    m_valueLeft = clamp(std::max(int64_t{r.left}, int64_t{r.left} - m_area.startCol));
    m_valueRight = clamp(std::min(int64_t{r.right}, int64_t{r.left} - m_area.startCol + INT32_MAX));
}

inline bool CellDecoder::AddPlainNumber(int32_t row, int32_t col, double value, unsigned short xf, size_t at,
                                        EntryList& out) const {
    if (row < m_valueTop || row > m_valueBottom || col < m_valueLeft || col > m_valueRight || xf >= m_plain.size()) {
        return false;
    }
    const PlainXF& x = m_plain[xf];
    if (!x.plain || !std::isfinite(value) || value == kNoValue) return false;
    if (x.daySixty) AdjustDaySixty(value);
    SheetEntry e;
    e.value = value;
    e.row = static_cast<uint16_t>(row);
    e.col = static_cast<uint16_t>(col);
    e.kind = SheetEntry::kNumber;
    e.type = x.type;
    e.decimals = static_cast<int8_t>(x.decimals >= 0 ? x.decimals : TQ_BaseFilter::DecimalPlaces(value));
    e.locale = x.locale;
    out.Add(e, at);
    return true;
}

SheetEntry::Kind CellDecoder::Landing(int32_t row, int32_t col) const {
    if (!CellArea::Fits(m_area.HostCol(col))) return SheetEntry::kPlaceless;
    if (row == m_area.labelRow) return SheetEntry::kLabelNumber;
    return CellArea::Fits(m_area.HostRow(row)) ? SheetEntry::kNumber : SheetEntry::kPlaceless;
}

// Typed by the XF's format (when `typed`) or of `type`, the 1900 day count
// mended, the decimals from the format or the value. Neither the no-value
// marker nor a NaN or infinity (which no spreadsheet stores, but a damaged
// record can hold) reaches the host as a number.
CellDecoder::Number CellDecoder::Resolve(double value, unsigned short xf, bool typed, CellDataType type) const {
    if (value == kNoValue || !std::isfinite(value)) {
        typed = false;
        type = cdtNone;
        value = 0.0;
        xf = 0;
    }
    const XFFacts& format = ClassOf(xf);
    uint32_t locale = m_userLocale, index = 0;
    if (typed) {
        type = format.type;
        if (format.hasLocale) {
            locale = format.localeId;
            index = format.localeIndex;
        }
        if (Is1900DateType(type)) AdjustDaySixty(value);
    }
    const int16_t decimals = format.decimals >= 0 ? format.decimals : TQ_BaseFilter::DecimalPlaces(value);
    return Number{value, type, decimals, locale, index};
}

void CellDecoder::AddNumber(int32_t row, int32_t col, const Number& n, size_t at, EntryList& out,
                            StretchText& text) const {
    SheetEntry e = At(Landing(row, col), row, col);
    if (e.kind == SheetEntry::kNumber && (!FitsEntry(n.decimals) || n.localeIndex >= kNamedLocales)) {
        e.kind = SheetEntry::kNumberWide;
        e.text.at = PutWide(text, n.value, n.locale, n.decimals);
    } else {
        e.value = n.value;
        e.decimals = static_cast<int8_t>(n.decimals);
        e.locale = static_cast<uint8_t>(n.localeIndex);
    }
    e.type = static_cast<uint8_t>(n.type);
    out.Add(e, at);
}

// A row outside the rectangle reaches no cell (nor the transfer buffer), a
// column outside it is passed over, and a format's locale holds for the
// entries after it. A cell's column is kept as its offset from the first:
// past the 16 bits of a record's, a rectangle may reach.
void CellDecoder::AddArray(const char* body, unsigned short length, size_t at, EntryList& out,
                           StretchText& text) const {
    SheetEntry head = OfKind(SheetEntry::kArrayHead);
    const size_t start = out.size();
    if (length < 4) {
        out.Add(head, at);
        return;
    }
    const int32_t row = LoadU16(body), first = LoadU16(body + 2);
    const RECT& r = m_area.selection;
    head.row = static_cast<uint16_t>(row);
    head.col = static_cast<uint16_t>(first);
    const bool reaches = m_area.RowInside(row) && first <= r.right;
    head.type = !reaches ? 0 : row == m_area.labelRow ? 2 : 1;
    out.Add(head, at);
    if (!reaches) return;
    const int32_t entries = length / 6 - 1;
    const bool rowFits = head.type == 2 || CellArea::Fits(m_area.HostRow(row));
    uint32_t locale = 0;
    uint32_t localeId = m_userLocale;
    for (int32_t i = 0; i < entries; ++i) {
        const int32_t col = first + i;
        if (col > r.right) break;
        if (col < r.left) continue;
        const char* entry = body + 4 + 6 * static_cast<size_t>(i);
        uint16_t xf = LoadU16(entry);
        // An RK in the double form can spell a NaN or an infinity: no value then.
        double value = DecodeRk(static_cast<int32_t>(LoadU32(entry + 2)));
        const bool finite = std::isfinite(value);
        if (!finite) {
            value = 0.0;
            xf = 0;
        }
        const XFFacts& format = ClassOf(xf);
        if (finite && format.hasLocale) {
            locale = format.localeIndex;
            localeId = format.localeId;
        }
        if (!rowFits || !CellArea::Fits(m_area.HostCol(col))) continue;
        const CellDataType type = finite ? format.type : cdtNone;
        if (Is1900DateType(type)) AdjustDaySixty(value);
        const short decimals = format.decimals >= 0 ? format.decimals : TQ_BaseFilter::DecimalPlaces(value);
        SheetEntry e = OfKind(SheetEntry::kArrayCell);
        e.col = static_cast<uint16_t>(i);
        e.type = static_cast<uint8_t>(type);
        if (head.type == 1 && (!FitsEntry(decimals) || locale >= kNamedLocales)) {
            e.kind = SheetEntry::kArrayWide;
            e.text.at = PutWide(text, value, localeId, decimals);
        } else {
            e.value = value;
            e.decimals = static_cast<int8_t>(decimals);
            e.locale = static_cast<uint8_t>(locale);
        }
        out.Add(e, at);
    }
    out[start].cellCount = static_cast<uint32_t>(out.size() - start - 1);
}

// LABELSST with its index, LABEL and RSTRING with the place of their text.
// The whole text, however much room the host has: a character cut at the
// host's size is the same cut then (UTF-8 ends at a whole character, BIFF5
// bytes anywhere).
void CellDecoder::AddText(unsigned short id, const char* body, unsigned short length, int32_t row, int32_t col,
                          size_t at, EntryList& out, StretchText& text) const {
    if (length < (id == kRecLabelSST ? 10 : 6)) {
        out.Add(OfKind(SheetEntry::kPlaceless), at);
        return;
    }
    const char* stored = nullptr;
    size_t storedLength = 0;
    if (id == kRecLabelSST) {
        // The index is unsigned: one past the table (even at 2^31 or more) is damage.
        const uint32_t index = LoadU32(body + 6);
        if (index >= static_cast<uint32_t>(m_sharedStrings.GetSize())) {
            out.Add(OfKind(SheetEntry::kBadIndex), at);
            return;
        }
        int n = 0;
        stored = m_sharedStrings.GetText(static_cast<int>(index), &n);
        storedLength = static_cast<size_t>(n);
    }
    const SheetEntry::Kind landing = Landing(row, col);
    if (landing == SheetEntry::kPlaceless) {
        out.Add(OfKind(SheetEntry::kPlaceless), at);
        return;
    }
    SheetEntry e = At(landing == SheetEntry::kNumber ? SheetEntry::kText : SheetEntry::kLabelText, row, col);
    e.text.at = static_cast<uint32_t>(text.size());
    e.type = 1;
    if (stored) {
        // Stored strings hold no NUL (LoadSharedString ends them there).
        if (storedLength) std::memcpy(text.Room(storedLength), stored, storedLength);
        text.Commit(storedLength);
        e.text.length = static_cast<uint32_t>(storedLength);
    } else {
        LEReader r(body, length);
        r.SeekTo(6);
        const size_t room = 3 * size_t{length};
        const size_t n = DecodeCellString(r, m_biff8, text.Room(room), room);
        text.Commit(n);
        e.text.length = static_cast<uint32_t>(n);
        e.type = m_biff8 ? 1 : 0;
    }
    out.Add(e, at);
}

// A formula's cached number, Boolean or error code, an empty text, or a
// text that follows in a STRING record.
void CellDecoder::AddFormula(const char* body, int32_t row, int32_t col, size_t at, EntryList& out,
                             StretchText& text) const {
    const char* result = body + 6;
    const FormulaResult kind = FormulaResultKind(result);
    if (kind == FormulaResult::kText) {
        // Without its STRING the cell arrives without a value, as one with
        // an error result does.
        const Number none = Resolve(kNoValue, 0, false, cdtNone);
        SheetEntry e = At(SheetEntry::kFormulaText, row, col);
        e.deferred.decimals = none.decimals;
        e.deferred.kind = Landing(row, col);
        out.Add(e, at);
        return;
    }
    if (kind == FormulaResult::kEmpty) {
        const SheetEntry::Kind landing = Landing(row, col);
        SheetEntry e = At(landing == SheetEntry::kNumber      ? SheetEntry::kText
                          : landing == SheetEntry::kLabelNumber ? SheetEntry::kLabelText
                                                                : SheetEntry::kPlaceless,
                          row, col);
        e.text.at = static_cast<uint32_t>(text.size());
        e.text.length = 0;
        out.Add(e, at);
        return;
    }
    const bool typed = kind != FormulaResult::kOther;
    AddNumber(row, col, Resolve(typed ? FormulaResultNumber(result) : 0.0, typed ? LoadU16(body + 4) : 0, typed,
                                cdtNone),
              at, out, text);
}

void CellDecoder::DecodeRecord(unsigned short id, const char* body, unsigned short length, size_t at,
                               EntryList& out, StretchText& text) const {
    // NUMBER and RK, the bulk of most sheets, first.
    const bool number = id == kRecNumber && length >= 14;
    if (number || ((id == kRecRK || id == kRecRKAlt) && length >= 10)) {
        const int32_t row = LoadU16(body), col = LoadU16(body + 2);
        if (!m_area.Contains(row, col)) {
            out.Add(OfKind(SheetEntry::kStep), at);
            return;
        }
        const double value = number ? LoadF64(body + 6) : DecodeRk(static_cast<int32_t>(LoadU32(body + 6)));
        AddNumber(row, col, Resolve(value, LoadU16(body + 4), true, cdtNone), at, out, text);
        return;
    }
    switch (id) {
        case kRecSST:
        case kRecExtSST:
        case kRecShrFmla:
            // No value of their own: the table, its index, a shared formula's range.
            out.Add(OfKind(SheetEntry::kNone), at);
            return;
        case kRecString: {
            SheetEntry e = OfKind(SheetEntry::kString);
            e.col = length;
            e.type = StringIsWhole(body, length, m_biff8) ? 1 : 0;
            out.Add(e, at);
            return;
        }
        case kRecMulRK:
            AddArray(body, length, at, out, text);
            return;
        default:
            break;
    }
    if (!IsCellRecordId(id)) return;
    if (length < 4) {
        // Too short to name a cell: a formula waiting for its text goes first, nothing else.
        out.Add(OfKind(SheetEntry::kArrayHead), at);
        return;
    }
    const int32_t row = LoadU16(body), col = LoadU16(body + 2);
    if (!m_area.Contains(row, col)) {
        out.Add(OfKind(SheetEntry::kStep), at);
        return;
    }
    if (id == kRecLabelSST || id == kRecLabel || id == kRecRString) {
        AddText(id, body, length, row, col, at, out, text);
    } else if (id == kRecBoolErr && length >= 8) {
        // A Boolean or an error code, typed by neither the XF nor its format.
        const bool isError = body[7] != 0;
        const double value = isError ? 0.0 : static_cast<uint8_t>(body[6]);
        AddNumber(row, col, Resolve(value, 0, false, isError ? cdtNone : cdtBoolean), at, out, text);
    } else if (IsFormulaId(id) && length >= 14) {
        AddFormula(body, row, col, at, out, text);
    } else {
        // A value cell too short for its value.
        out.Add(OfKind(SheetEntry::kStep), at);
    }
}

size_t CellDecoder::Decode(const char* data, size_t size, size_t from, size_t end, EntryList& out,
                           StretchText& text) const {
    size_t at = from;
    while (at < end) {
        if (size - at < kRecordHeaderBytes) {
            out.Add(OfKind(SheetEntry::kStop), at + kRecordHeaderBytes);
            return at;
        }
        unsigned short id = 0, length = 0;
        ParseRecordHeader(data + at, id, length);
        // A body past the bytes at hand, and the records that end or open a
        // substream, are the record loop's to read (an EOF with a body ends
        // nothing: it is passed over below).
        if (length > size - at - kRecordHeaderBytes || (id == kRecEOF && length == 0) || IsBOFRecord(id)) {
            out.Add(OfKind(SheetEntry::kStop), at + kRecordHeaderBytes);
            return at;
        }
        const size_t body = at + kRecordHeaderBytes;
        const char* const b = data + body;
        if (length > TQ_ExcelFilter::kMaxRecordBody || length == 0) {
            // Passed over, or nothing to decode.
        } else if (id == kRecNumber && length >= 14) {
            if (!AddPlainNumber(LoadU16(b), LoadU16(b + 2), LoadF64(b + 6), LoadU16(b + 4), body, out)) {
                DecodeRecord(id, b, length, body, out, text);
            }
        } else if (id == kRecRK && length >= 10) {
            const double value = DecodeRk(static_cast<int32_t>(LoadU32(b + 6)));
            if (!AddPlainNumber(LoadU16(b), LoadU16(b + 2), value, LoadU16(b + 4), body, out)) {
                DecodeRecord(id, b, length, body, out, text);
            }
        } else if (IsCellRecordId(id)) {
            DecodeRecord(id, b, length, body, out, text);
        }
        at = body + length;
    }
    return at;
}

}  // namespace tq
