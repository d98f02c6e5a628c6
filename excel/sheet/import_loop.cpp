// The record loops that bring a worksheet's cells to the host: the one-pass
// import (globals, then the selected sheet) and the data pass of the
// two-pass import (the selected sheet only, globals already read).
#include <algorithm>
#include <optional>

#include "biff/biff_ids.h"
#include "excel/caught_exception.h"
#include "excel/cells/cell_delivery.h"
#include "excel/filter_core.h"
#include "biff/le_reader.h"
#include "biff/record_reader.h"
#include "excel/threads/sheet_pipeline.h"
#include "compat/win_services.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace {

// The selected sheet's records are decoded from the reader's buffer in
// stretches of about this many bytes, each delivered before the next is
// decoded: their entries stay in the nearest caches.
constexpr size_t kStretchBytes = 16 * 1024;

uint16_t SubstreamType(const char* body, unsigned short length) {
    tq::LEReader r(body, length);
    uint16_t type = 0;
    if (r.Skip(2)) r.U16(type);
    return type;
}

// Globals and worksheets are never nested; any other BOF met inside an open
// substream opens an embedded one (a chart on a worksheet).
bool OpensTopLevel(int depth, uint16_t type) {
    return depth == 0 || type == tq::kSubstreamGlobals || type == tq::kSubstreamWorksheet;
}

}  // namespace

int TQ_ExcelFilter::ImportXLCells(IStream* stream) {
    tq::FilterCore::ResetWorkbookState(*this);
    tq::FilterCore::State(*this).m_lUserLocale = GetUserDefaultLCID();
    tq::RecordReader reader(stream);
    if (!reader.Ready()) return 0;
    try {
        return tq::FilterCore::RunCellLoop(*this, reader, 1, 0);
    } catch (...) {
        tq::NoteCaughtException();
        return 0;
    }
}

int TQ_ExcelFilter::ImportXLDataCells(IStream* stream) {
    tq::FilterState& state = tq::FilterCore::State(*this);
    state.m_lUserLocale = GetUserDefaultLCID();
    state.m_bPendingString = 0;
    const int found = SeekPastBOF(stream, m_lCurSheet);
    if (!found) {
        // Look for the sheet from the start, by the same rule.
        LARGE_INTEGER start;
        start.QuadPart = 0;
        const HRESULT hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
        if (hr != S_OK) {
            s_hrLastErrorState = hr;
            return 0;
        }
    }
    tq::RecordReader reader(stream);
    if (!reader.Ready()) return 0;
    try {
        return tq::FilterCore::RunCellLoop(*this, reader, 0, found);
    } catch (...) {
        tq::NoteCaughtException();
        return 0;
    }
}

int tq::FilterCore::RunCellLoop(TQ_ExcelFilter& f, RecordReader& reader, int readGlobals, int startInSheet) {
    const uint32_t target = SelectedSheetOffset(f);
    // The walk ends once the rectangle's cells have all been delivered. A
    // rectangle of more cells than 32 bits count holds more than any stream
    // can: it is as good as unbounded.
    int64_t remaining = f.CountCellsToImport();
    int32_t worksheets = startInSheet ? f.m_lCurSheet : -1;
    int depth = startInSheet ? 1 : 0;  // substreams open: 1 = globals or a sheet, 2+ = embedded
    bool inSelected = startInSheet != 0;
    bool globalsOpen = readGlobals && !startInSheet;
    bool expectTargetBof = false;  // after the jump to the selected sheet's BOF
    // The selected sheet's cells: its decoder, made when the sheet begins
    // (and again after a globals record inside it), and the entries of the
    // records at hand.
    std::optional<CellDecoder> decoder;
    EntryList entries;
    StretchText text;
    // The sheet begins: a large one goes to the decoding threads, and the
    // loop reads on from wherever they hand it back. -1: the loop reads on;
    // else what the import returns.
    auto beginSheet = [&]() -> int {
        decoder.emplace(CellPath::MakeDecoder(f));
        int result = 1;
        if (SheetPipeline::Run(f, reader, *decoder, remaining, result) == SheetPipeline::kFinished) {
            return result;
        }
        return -1;
    };
    // The selected sheet ends here: a formula still waiting for its text
    // reaches the host without it.
    auto sheetEnd = [&]() -> int { return CellPath::DeliverPendingFormula(f, remaining) == 1 ? 1 : 0; };
    if (inSelected) {
        const int begun = beginSheet();
        if (begun >= 0) return begun;
    }
    for (;;) {
        const char* bytes = nullptr;
        const size_t buffered = reader.Buffered(bytes);
        if (inSelected && depth == 1 && !globalsOpen && buffered != 0) {
            // The bulk of the sheet, decoded in place in the reader's buffer
            // up to a record the loop reads itself (an empty buffer is
            // filled by reading the next header).
            entries.clear();
            text.clear();
            const size_t next =
                decoder->Decode(bytes, buffered, 0, std::min(buffered, kStretchBytes), entries, text);
            size_t at = 0;
            const CellPath::End end = CellPath::Deliver(f, *decoder, bytes, entries, text.data(), at, remaining);
            if (end == CellPath::kFailed) return 0;
            if (end == CellPath::kDelivered) {
                reader.Consume(next);
                continue;
            }
            const size_t body = entries.BodyAt(at);
            if (end == CellPath::kLastCell) {
                reader.Consume(body + LoadU16(bytes + body - 2));
                return 1;
            }
            reader.Consume(body - kRecordHeaderBytes);
        }
        unsigned short length = 0, id = 0;
        const int header = reader.Header(id, length);
        if (header == 1) return sheetEnd();
        if (header != 0) return 0;
        if (expectTargetBof) {
            // Nothing at the recorded position opens a sheet: a walk would
            // not have found the sheet either.
            if (!IsBOFRecord(id)) return 1;
            expectTargetBof = false;
        }
        char* buffer = nullptr;
        // Only an empty EOF ends a substream; one with a body is passed over
        // like any record that is no cell.
        if (id == kRecEOF && length == 0) {
            if (depth > 1) {
                --depth;
                continue;
            }
            if (depth == 1 && inSelected) return sheetEnd();
            const bool globalsEnd = depth == 1 && globalsOpen;
            depth = 0;
            if (globalsEnd) {
                globalsOpen = false;
                // The globals are complete: jump to the selected sheet's BOF
                // rather than reading the sheets before it.
                uint64_t here = 0;
                if (target && reader.Position(here) && target > here) {
                    const HRESULT hr = reader.Seek(target);
                    if (hr != S_OK) {
                        TQ_ExcelFilter::s_hrLastErrorState = hr;
                        return 0;
                    }
                    expectTargetBof = true;
                }
            }
            continue;
        }
        if (length == 0) continue;
        const int body = reader.Body(length, buffer);
        if (body == tqBodyShort) return 0;
        if (body == tqBodyPassedOver) continue;

        if (IsBOFRecord(id)) {
            const uint16_t type = SubstreamType(buffer, length);
            if (!OpensTopLevel(depth, type)) {
                ++depth;
                continue;
            }
            // A sheet whose EOF is missing ends where the next one begins.
            if (inSelected) return sheetEnd();
            if (type != kSubstreamGlobals) globalsOpen = false;
            depth = 1;
            uint64_t position = 0;
            if (target && reader.Position(position)) position -= 4u + length;
            inSelected = IsSelectedSheetBOF(f, position, type, worksheets) != 0;
            if (inSelected) {
                const int begun = beginSheet();
                if (begun >= 0) return begun;
            }
            continue;
        }
        if (depth > 1) continue;  // an embedded substream's records are not cells

        if (globalsOpen) {
            const int globals = TakeGlobalsRecord(f, reader, id, buffer, length, true);
            if (globals == 0) return 0;
            if (globals == 1) {
                // Globals inside the selected sheet may classify its XFs anew.
                if (inSelected) decoder.emplace(CellPath::MakeDecoder(f));
                continue;
            }
        }
        if (!inSelected || !IsCellRecordId(id)) continue;

        // One record the stretches left to the loop, by the same decoder.
        entries.clear();
        text.clear();
        decoder->DecodeRecord(id, buffer, length, 0, entries, text);
        size_t at = 0;
        const CellPath::End end = CellPath::Deliver(f, *decoder, buffer, entries, text.data(), at, remaining);
        if (end == CellPath::kFailed) return 0;
        if (end == CellPath::kLoopsRecord) {
            // The loop's own stream lets a long text result take in its CONTINUE records.
            if (CellPath::DeliverFormulaString(f, &reader, buffer, length, remaining) != 1) return 0;
        } else if (end == CellPath::kLastCell) {
            return 1;
        }
        if (remaining <= 0) return 1;
    }
}
