// Decoding of one cell record of the selected sheet into one host cell.
// A numeric cell costs no string work and no allocation: its type, locale
// and decimals come from the per-XF classification (CachedXF).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "biff/biff_ids.h"
#include "excel/caught_exception.h"
#include "excel/cells/cell_path.h"
#include "excel/cells/cell_text.h"
#include "biff/le_reader.h"
#include "biff/utf8_text.h"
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
    m_lUserLocale = GetUserDefaultLCID();
    // A host that throws ends the import as a failure; nothing escapes.
    try {
        return DecodeCell(id, body, length, count);
    } catch (...) {
        tq::NoteCaughtException();
        return 0;
    }
}

// A number of a cell at (row, col) in the import rectangle, of the type its
// XF's number format gives (typed) or of `type`.
int32_t TQ_ExcelFilter::DeliverCellNumber(int32_t row, int32_t col, double value, unsigned short xf,
                                          bool typed, CellDataType type, int32_t& count) {
    const tq::NumberFacts n = tq::ResolveNumber(value, xf, typed, type, m_lUserLocale,
                                                [this](unsigned short x) -> const XFClass& { return CachedXF(x); });
    return DeliverNumber(row, col, n.value, n.type, n.decimals, n.locale, count);
}

int32_t TQ_ExcelFilter::DecodeCell(unsigned short id, char* body, unsigned short length,
                                   int32_t& count) {
    if (id == tq::kRecNumber && length >= 14) return DecodeNumberCell(body, tq::LoadF64(body + 6), count);
    if ((id == tq::kRecRK || id == tq::kRecRKAlt) && length >= 10) {
        return DecodeNumberCell(body, tq::DecodeRk(static_cast<int32_t>(tq::LoadU32(body + 6))), count);
    }
    // No value of their own: the table, its index, a shared formula's range.
    if (id == tq::kRecSST || id == tq::kRecExtSST || id == tq::kRecShrFmla || id == tq::kRecMulRK) return 1;
    if (id == tq::kRecString) return m_bPendingString ? DeliverFormulaString(nullptr, body, length, count) : 1;
    if (m_bPendingString) {
        const int32_t status = DeliverPendingFormula(count);
        if (status != 1) return status;
    }

    tq::LEReader r(body, length);
    uint16_t row = 0, col = 0, xf = 0;
    if (!r.U16(row) || !r.U16(col)) return 1;
    StepCursor();
    if (!tq::InRectangle(m_rcSelection, row, col)) return 1;
    if (id == tq::kRecLabel || id == tq::kRecRString || id == tq::kRecLabelSST) {
        return DecodeTextCell(id, body, length, row, col, count);
    }
    if (!r.U16(xf)) return 1;

    double value = 0.0;
    bool typed = true;  // the type comes from the cell's number format
    CellDataType type = cdtNone;
    if (id == tq::kRecNumber) {
        if (!r.F64(value)) return 1;
    } else if (id == tq::kRecRK || id == tq::kRecRKAlt) {
        int32_t rk = 0;
        if (!r.I32(rk)) return 1;
        value = tq::DecodeRk(rk);
    } else if (id == tq::kRecBoolErr) {
        uint8_t byte = 0, isError = 0;
        if (!r.U8(byte) || !r.U8(isError)) return 1;
        typed = false;
        xf = 0;
        type = isError ? cdtNone : cdtBoolean;
        value = isError ? 0.0 : byte;
    } else if (id == tq::kRecFormula || id == tq::kRecFormula3 || id == tq::kRecFormula4) {
        const char* result = nullptr;
        if (!r.Bytes(8, result)) return 1;
        const tq::FormulaResult kind = tq::FormulaResultKind(result);
        if (kind == tq::FormulaResult::kText) {
            // The text follows in a STRING record; the cell is delivered then.
            m_bPendingString = 1;
            m_lPendingRow = row;
            m_lPendingCol = col;
            m_nPendingXF = xf;
            return 1;
        }
        if (kind == tq::FormulaResult::kEmpty) {
            int32_t size = 0;
            char* buffer = UsableTransferBuffer(size);
            if (!buffer) return 0;
            buffer[0] = '\0';
            return DeliverText(row, col, 0, count);
        }
        if (kind == tq::FormulaResult::kOther) {
            typed = false;
            xf = 0;
        }
        value = typed ? xlsfm(result) : 0.0;
    } else {
        return 1;
    }
    return DeliverCellNumber(row, col, value, xf, typed, type, count);
}

int32_t TQ_ExcelFilter::DeliverPendingFormula(int32_t& count) {
    if (!m_bPendingString) return 1;
    m_bPendingString = 0;
    return DeliverCellNumber(m_lPendingRow, m_lPendingCol, 0.0, 0, false, cdtNone, count);
}

int32_t TQ_ExcelFilter::DecodeTextCell(unsigned short id, const char* body, unsigned short length,
                                       int32_t row, int32_t col, int32_t& count) {
    int32_t size = 0;
    char* buffer = UsableTransferBuffer(size);
    if (!buffer) return 0;
    tq::LEReader r(body, length);
    if (id == tq::kRecLabelSST) {
        uint32_t index = 0;
        if (!r.SeekTo(6) || !r.U32(index)) return 1;
        // The index is unsigned: one past the table (even at 2^31 or more) is damage.
        if (index >= static_cast<uint32_t>(m_saSharedStrings.GetSize())) {
            s_hrLastErrorState = STG_E_DOCFILECORRUPT;
            return 0;
        }
        int textLength = 0;
        const char* text = m_saSharedStrings.GetText(static_cast<int>(index), &textLength);
        // Stored strings hold no NUL (LoadSharedString ends them there).
        return DeliverTextCopy(row, col, text, static_cast<size_t>(textLength), true, count);
    }
    if (!r.SeekTo(6)) return 1;
    const size_t n = tq::DecodeCellString(r, m_bBiff8Stream != 0, buffer, static_cast<size_t>(size) - 1);
    buffer[n] = '\0';
    return DeliverText(row, col, n, count);
}

int32_t TQ_ExcelFilter::DeliverFormulaString(tq::RecordReader* reader, const char* body, unsigned short length,
                                             int32_t& count) {
    m_bPendingString = 0;
    int32_t size = 0;
    char* buffer = UsableTransferBuffer(size);
    if (!buffer) return 0;
    const size_t cap = static_cast<size_t>(size) - 1;
    tq::LEReader r(body, length);
    size_t n = 0;
    if (!reader || !m_bBiff8Stream) {
        n = tq::DecodeCellString(r, m_bBiff8Stream != 0, buffer, cap);
    } else {
        n = CollectContinuedString(*reader, body, length, buffer, cap);
    }
    buffer[n] = '\0';
    return DeliverText(m_lPendingRow, m_lPendingCol, n, count);
}

// A BIFF8 string longer than its record goes on in CONTINUE records, each
// opening with an option byte that gives the width of its characters.
size_t TQ_ExcelFilter::CollectContinuedString(tq::RecordReader& reader, const char* body, unsigned short length,
                                              char* out, size_t cap) {
    std::string& text = m_sStringScratch;
    text.clear();
    tq::LEReader r(body, length);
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
            tq::AppendUtf16LE(text, chars, units, pendingHigh);
        } else {
            tq::AppendLatin1(text, chars, units);
        }
        remaining -= units;
        if (remaining == 0 || !NextContinueRecord(reader, body, length) || length < 1) break;
        width = (body[0] & 0x01) ? 2 : 1;
        chars = body + 1;
        room = length - 1u;
    }
    tq::FlushUtf16(text, pendingHigh);
    size_t n = tq::Utf8Prefix(text.data(), text.size(), cap);
    const void* nul = std::memchr(text.data(), 0, n);
    if (nul) n = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
    std::memcpy(out, text.data(), n);
    return n;
}
