// A large worksheet imported by the work pool's threads, which read and
// decode its records ahead of the calling thread; it replays what they found
// in stream order: it alone calls the junction and changes the filter's
// state, so a host sees the very calls of the one-thread loop.
//
// The sheet is cut into stretches of fixed size, each a task of a work
// stream. A task reads its stretch (side by side from the compound-file
// stream, which reads at a position; any other stream is shared under a
// lock) and, not knowing where a record starts inside it, guesses; the
// calling thread checks the guess against where the previous stretch's last
// record ends and, on a mismatch, decodes the stretch again from the right
// place itself. While it waits for a stretch that no pool thread has taken
// up yet, it runs that stretch's task. The tasks run the record loop's own
// cell decoder, and the calling thread its delivery: threads add only the
// scheduling. Whatever the delivery leaves to the record loop (a BOF or EOF,
// a formula's text that goes on in CONTINUE records, a record cut by the end
// of the bytes at hand) hands the rest of the sheet back to the loop at that
// record.
#pragma once

#include <cstdint>

#include "excel/cells/cell_decoder.h"
#include "excel/filter_core.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace tq {

class RecordReader;

class FilterCore::SheetPipeline {
public:
    enum Outcome { kNotRun, kFinished, kResume };

    // Imports the selected sheet from the reader's position, which stands just
    // past the sheet's BOF, with the loop's decoder. `remaining`: the
    // rectangle's cells still to deliver, counted down. kFinished: `result`
    // is what the import returns. kResume: the loop reads on at the reader's
    // (new) position. kNotRun: the sheet is small, threads are not wanted,
    // no pool thread could be started, or memory is short; nothing changed.
    static Outcome Run(TQ_ExcelFilter& filter, RecordReader& reader, const CellDecoder& decoder, int64_t& remaining,
                       int& result);
};

// For tests: how often the threads ran, the stretches they decoded, and
// those the calling thread decoded again after a wrong guess (process-wide,
// since the start).
struct PipelineCounts {
    uint64_t runs;
    uint64_t stretches;
    uint64_t redecoded;
};
PipelineCounts PipelineCountsSoFar();

// For tests: the stretch size and the smallest sheet (in bytes past its
// BOF) that the threads take; 0 restores a default. Process-wide.
void SetPipelineTuning(size_t stretchBytes, uint64_t minSheetBytes);

}  // namespace tq
