// Setting up a threaded sheet import: whether the sheet is worth it, and
// the hand-back to the record loop.
#include "excel/threads/sheet_pipeline.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "excel/threads/import_threads.h"
#include "excel/threads/pipeline_run.h"
#include "excel/threads/work_pool.h"
#include "biff/record_reader.h"

namespace tq {

namespace {

// A whole number of the compound-file stream's reads, so that each goes
// straight into the stretch.
constexpr size_t kStretchBytes = 256 * 1024;
// Below this the threads cost more than they save.
constexpr uint64_t kMinSheetBytes = 4 * kStretchBytes;
constexpr size_t kLeastStretchBytes = 64;
constexpr int kMaxWorkers = 6;

std::atomic<size_t> g_stretchBytes{kStretchBytes};
std::atomic<uint64_t> g_minSheetBytes{kMinSheetBytes};

int WorkerCount() { return ImportWorkers(kMaxWorkers); }

}  // namespace

PipelineCounts PipelineCountsSoFar() {
    return PipelineCounts{g_pipelineRuns.load(std::memory_order_relaxed),
                          g_pipelineStretches.load(std::memory_order_relaxed),
                          g_pipelineRedecoded.load(std::memory_order_relaxed)};
}

void SetPipelineTuning(size_t stretchBytes, uint64_t minSheetBytes) {
    g_stretchBytes.store(stretchBytes == 0 ? kStretchBytes : std::max(stretchBytes, kLeastStretchBytes),
                         std::memory_order_relaxed);
    g_minSheetBytes.store(minSheetBytes == 0 ? kMinSheetBytes : minSheetBytes, std::memory_order_relaxed);
}

SheetPipeline::Outcome SheetPipeline::Run(TQ_ExcelFilter& filter, RecordReader& reader, const CellDecoder& decoder,
                                          int64_t& remaining, int& result) {
    const int workers = WorkerCount();
    uint64_t first = 0;
    IStream* stream = reader.Stream();
    // The replay hands cells straight to the junction (an import always has one).
    if (workers == 0 || filter.m_pJunction == nullptr || !reader.Position(first)) return kNotRun;
    STATSTG stat{};
    if (stream->Stat(&stat, STATFLAG_NONAME) != S_OK) return kNotRun;
    const uint64_t streamSize = stat.cbSize.QuadPart;
    // The sheet ends at the next sheet's BOF, if the directory knows one.
    uint64_t limit = streamSize;
    for (int32_t i = 0; i < filter.m_dwaSheetOffsets.GetSize(); ++i) {
        const uint64_t offset = filter.m_dwaSheetOffsets.GetAt(i);
        if (offset > first && offset < limit) limit = offset;
    }
    if (limit <= first || limit - first < g_minSheetBytes.load(std::memory_order_relaxed)) return kNotRun;
    // Without a pool thread the record loop does the same work with less copying.
    const int helpers = PoolThreads(workers);
    if (helpers == 0) return kNotRun;

    std::unique_ptr<PipelineRun> run;
    try {
        run = std::make_unique<PipelineRun>(filter, reader, decoder, first, limit, streamSize,
                                            g_stretchBytes.load(std::memory_order_relaxed), helpers + 3, helpers);
    } catch (const std::bad_alloc&) {
        return kNotRun;
    }
    if (!run->Allocate()) return kNotRun;
    g_pipelineRuns.fetch_add(1, std::memory_order_relaxed);
    // From here on cells reach the host: whatever the host throws goes up
    // to the import, as from the record loop (the run waits for its tasks).
    uint64_t at = 0;
    const Outcome outcome = run->Replay(remaining, result, at);
    // The tasks share the stream: none may read while it is moved.
    run->Stop();
    const HRESULT hr = reader.Seek(at);
    if (hr != S_OK) {
        TQ_ExcelFilter::s_hrLastErrorState = hr;
        result = 0;
        return kFinished;
    }
    return outcome;
}

}  // namespace tq
