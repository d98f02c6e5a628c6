// The calling thread's side of a threaded sheet: each entry handed to the
// host exactly as the record loop hands the record it stands for.
#include <cstring>

#include "biff/biff_ids.h"
#include "excel/caught_exception.h"
#include "excel/cells/cell_path.h"
#include "biff/record_reader.h"
#include "excel/threads/sheet_pipeline.h"
#include "biff/utf8_text.h"

namespace tq {

namespace {

// What the delivery of a cell reads of the filter and the import never
// changes once the sheet's cells begin, taken once per run of cells.
struct CellScope {
    // HostPosition(start, position, origin) taken apart: the position plus
    // a base, in 32 bits that wrap.
    int32_t HostRow(int32_t row) const { return static_cast<int32_t>(rowBase + static_cast<uint32_t>(row)); }
    int32_t HostCol(int32_t col) const { return static_cast<int32_t>(colBase + static_cast<uint32_t>(col)); }

    uint32_t rowBase, colBase;
    uint32_t userLocale;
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

// StepCursor on a cursor held apart from the filter.
inline void Step(int32_t& row, int32_t& col, int64_t lastCol) {
    if (row == -1) {
        row = 0;
        col = 0;
    } else if (int64_t{col} < lastCol) {
        ++col;
    } else {
        if (row < INT32_MAX) ++row;
        col = 0;
    }
}

}  // namespace

SheetPipeline::RunEnd SheetPipeline::ReplayCells(TQ_ExcelFilter& f, const SheetEntry* entries, size_t count,
                                                 const char* text, const uint32_t* locales, size_t& at,
                                                 int64_t& remainingCells) {
    const RECT& selection = f.m_rcSelection;
    const CellScope scope{static_cast<uint32_t>(f.m_lStartRow) - static_cast<uint32_t>(selection.top) -
                              (f.m_bFirstRowNames ? 1u : 0u),
                          static_cast<uint32_t>(f.m_lStartCol) - static_cast<uint32_t>(selection.left),
                          f.m_lUserLocale, int64_t{f.m_lSheetCols} - 1};
    TQ_Junction* const junction = f.m_pJunction;
    // A formula that waits for its text gets none: the run's first entry is
    // the next cell record. Its cell goes first, as the loop hands it over
    // (no entry of a run leaves a formula waiting).
    if (f.m_bPendingString) {
        int32_t taken = 0;
        if (f.DeliverPendingFormula(taken) != 1) return kFailed;
        remainingCells -= taken;
    }
    // The cursor lives here between the host's calls; the filter holds it
    // whenever the host is called and when the run ends.
    int32_t ssRow = f.m_lSSRow, ssCol = f.m_lSSCol;
    // Held here too: the host's calls would make the compiler keep it in memory.
    int64_t remaining = remainingCells;
    // A MULRK's cells, as DeliverArrayCells hands them over: no step before
    // a cell, one after each one delivered, one transfer buffer for all; a
    // stop ends the record only, and a host that throws fails it. 1: the
    // import goes on; 0: it fails.
    auto deliverArray = [&](const SheetEntry& head, const SheetEntry* cells) -> int {
        char* const buffer = static_cast<char*>(junction->TransferBuffer());
        if (buffer == nullptr || junction->TransferBufferSize() < 8) {
            TQ_ExcelFilter::s_hrLastErrorState = E_POINTER;
            return 0;
        }
        try {
            for (uint32_t k = 0; k < head.cellCount; ++k) {
                const SheetEntry& c = cells[k];
                const int32_t row = scope.HostRow(c.row), col = scope.HostCol(c.col);
                std::memcpy(buffer, &c.value, sizeof c.value);
                f.m_lSSRow = ssRow;
                f.m_lSSCol = ssCol;
                f.m_lCurRow = row;
                f.m_lCurCol = col;
                CellFormatInfo info{8, c.decimals, locales[c.locale]};
                const int flags = junction->PutCellValue(row, col, buffer, static_cast<CellDataType>(c.type), &info);
                ssRow = f.m_lSSRow;
                ssCol = f.m_lSSCol;
                if (flags & 2) return 1;
                if (!(flags & 1)) {
                    TQ_ExcelFilter::s_hrLastErrorState = E_ABORT;
                    return 0;
                }
                --remaining;
                Step(ssRow, ssCol, scope.lastCol);
            }
        } catch (...) {
            tq::NoteCaughtException();
            ssRow = f.m_lSSRow;
            ssCol = f.m_lSSCol;
            return 0;
        }
        return 1;
    };
    size_t i = at;
    RunEnd end = kOtherEntry;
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
        Step(ssRow, ssCol, scope.lastCol);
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
                std::memcpy(buffer, &e.value, sizeof e.value);
                CellFormatInfo info{8, e.decimals, locales[e.locale]};
                flags = junction->PutCellValue(row, col, buffer, static_cast<CellDataType>(e.type), &info);
            } else {
                // Cut to the buffer as DeliverTextCopy cuts it.
                const char* const from = text + e.text.at;
                const size_t length = e.text.length;
                const size_t cap = static_cast<size_t>(size) - 1;
                const size_t n = length <= cap ? length : e.type ? Utf8Prefix(from, length, cap) : cap;
                CopyText(buffer, from, n);
                buffer[n] = '\0';
                CellFormatInfo info{static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n), 0, scope.userLocale};
                flags = junction->PutCellValue(row, col, buffer, cdtText, &info);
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
            Step(ssRow, ssCol, scope.lastCol);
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

int SheetPipeline::ReplayRecord(TQ_ExcelFilter& f, RecordReader& reader, const SheetEntry& e, char* body,
                                int32_t& taken, int& result) {
    const unsigned short id = e.row, length = e.col;
    if ((id == kRecLabelSST || id == kRecLabel || id == kRecRString) && length >= 4) {
        return f.DecodeLabelCell(id, body, length, taken) == 1 ? 1 : 0;
    }
    if (id == kRecString && f.m_bPendingString) {
        // A formula's text that goes on in CONTINUE records is the loop's to
        // read; a whole one never touches the reader.
        if (!e.type) return -1;
        return f.DeliverFormulaString(&reader, body, length, taken) == 1 ? 1 : 0;
    }
    if (id == kRecMulRK) {
        const int status = f.ProcessXLArray(length / 6 - 1, body, taken);
        if (status) result = status;
        return status ? 1 : 0;
    }
    return f.DecodeCell(id, body, length, taken) == 1 ? 1 : 0;
}

}  // namespace tq
