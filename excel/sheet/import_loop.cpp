// The record loops that bring a worksheet's cells to the host: the one-pass
// import (globals, then the selected sheet) and the data pass of the
// two-pass import (the selected sheet only, globals already read).
#include "biff/biff_ids.h"
#include "excel/caught_exception.h"
#include "excel/cells/cell_path.h"
#include "excel/filter_core.h"
#include "biff/le_reader.h"
#include "biff/record_reader.h"
#include "excel/threads/sheet_pipeline.h"
#include "compat/win_services.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace {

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
    m_lUserLocale = GetUserDefaultLCID();
    tq::RecordReader reader(stream);
    if (!reader.Ready()) return 0;
    try {
        return RunCellLoop(reader, 1, 0);
    } catch (...) {
        tq::NoteCaughtException();
        return 0;
    }
}

int TQ_ExcelFilter::ImportXLDataCells(IStream* stream) {
    m_lUserLocale = GetUserDefaultLCID();
    m_bPendingString = 0;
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
        return RunCellLoop(reader, 0, found);
    } catch (...) {
        tq::NoteCaughtException();
        return 0;
    }
}

int TQ_ExcelFilter::RunCellLoop(tq::RecordReader& reader, int readGlobals, int startInSheet) {
    const uint32_t target = SelectedSheetOffset();
    // The walk ends once the rectangle's cells have all been delivered. A
    // rectangle of more cells than 32 bits count holds more than any stream
    // can: it is as good as unbounded.
    const int64_t total = CountCellsToImport();
    int64_t delivered = 0;
    int result = 1;
    int32_t worksheets = startInSheet ? m_lCurSheet : -1;
    int depth = startInSheet ? 1 : 0;  // substreams open: 1 = globals or a sheet, 2+ = embedded
    bool inSelected = startInSheet != 0;
    bool globalsOpen = readGlobals && !startInSheet;
    bool expectTargetBof = false;  // after the jump to the selected sheet's BOF
    // A large sheet goes to the decoding threads; the loop reads on from
    // wherever they hand it back.
    // (Only where every cell of the rectangle has a place in the host's sheet.)
    const bool threadsMayRun = tq::RectangleFitsHost(m_rcSelection, m_lStartRow, m_lStartCol, m_bFirstRowNames != 0);
    if (inSelected && threadsMayRun &&
        tq::SheetPipeline::Run(*this, reader, total, delivered, result) == tq::SheetPipeline::kFinished) {
        return result;
    }
    // The selected sheet ends here: a formula still waiting for its text
    // reaches the host without it.
    auto sheetEnd = [this, &result]() -> int {
        int32_t taken = 0;
        return DeliverPendingFormula(taken) == 1 ? result : 0;
    };
    for (;;) {
        unsigned short length = 0, id = 0;
        const int header = reader.Header(id, length);
        if (header == 1) return sheetEnd();
        if (header != 0) return 0;
        if (expectTargetBof) {
            // Nothing at the recorded position opens a sheet: a walk would
            // not have found the sheet either.
            if (!tq::IsBOFRecord(id)) return result;
            expectTargetBof = false;
        }
        char* buffer = nullptr;
        // Only an empty EOF ends a substream; one with a body is passed over
        // like any record that is no cell.
        if (id == tq::kRecEOF && length == 0) {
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
                        s_hrLastErrorState = hr;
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

        if (inSelected && depth == 1) {
            // The bulk of a sheet, decoded here without the general dispatch.
            int status = -1;
            int32_t taken = 0;
            if (id == tq::kRecNumber && length >= 14) {
                status = DecodeNumberCell(buffer, tq::LoadF64(buffer + 6), taken);
            } else if ((id == tq::kRecRK || id == tq::kRecRKAlt) && length >= 10) {
                status = DecodeNumberCell(buffer, tq::DecodeRk(static_cast<int32_t>(tq::LoadU32(buffer + 6))), taken);
            } else if ((id == tq::kRecLabelSST || id == tq::kRecLabel || id == tq::kRecRString) && length >= 4) {
                status = DecodeLabelCell(id, buffer, length, taken);
            }
            if (status >= 0) {
                if (status != 1) return 0;
                delivered += taken;
                if (delivered >= total) return result;
                continue;
            }
        }

        if (tq::IsBOFRecord(id)) {
            const uint16_t type = SubstreamType(buffer, length);
            if (!OpensTopLevel(depth, type)) {
                ++depth;
                continue;
            }
            // A sheet whose EOF is missing ends where the next one begins.
            if (inSelected) return sheetEnd();
            if (type != tq::kSubstreamGlobals) globalsOpen = false;
            depth = 1;
            uint64_t position = 0;
            if (target && reader.Position(position)) position -= 4u + length;
            inSelected = IsSelectedSheetBOF(position, type, worksheets) != 0;
            // As above: the decoding threads may take the sheet from here.
            if (inSelected && threadsMayRun &&
                tq::SheetPipeline::Run(*this, reader, total, delivered, result) == tq::SheetPipeline::kFinished) {
                return result;
            }
            continue;
        }
        if (depth > 1) continue;  // an embedded substream's records are not cells

        if (globalsOpen) {
            const int globals = TakeGlobalsRecord(reader, id, buffer, length, true);
            if (globals == 0) return 0;
            if (globals == 1) continue;
        }
        if (!inSelected || !tq::IsCellRecordId(id)) continue;

        int32_t taken = 0;
        if (id == tq::kRecString && m_bPendingString) {
            // The loop's own stream lets a long text result take in its CONTINUE records.
            if (DeliverFormulaString(&reader, buffer, length, taken) != 1) return 0;
        } else if (id == tq::kRecMulRK) {
            const int status = ProcessXLArray(length / 6 - 1, buffer, taken);
            if (!status) return 0;
            result = status;
        } else if (DecodeCell(id, buffer, length, taken) != 1) {
            return 0;
        }
        delivered += taken;
        if (delivered >= total) return result;
    }
}
