// The tasks and stretches of one sheet's import (see sheet_pipeline.h):
// each stretch is a task of a work stream that reads and decodes it; the
// calling thread takes them in stream order, checks where each begins, and
// replays its entries, running the stretch it waits for itself when no pool
// thread has taken it up yet.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "excel/threads/sheet_pipeline.h"
#include "excel/threads/work_pool.h"
#include "excel/cells/cell_decoder.h"
#include "excel/cells/cell_entries.h"

namespace tq {

class RecordReader;
class PositionalRead;

// A record that starts inside a stretch ends at most this far past it
// (longer bodies are passed over, which the record loop does itself).
constexpr size_t kOverlapBytes = 4 + TQ_ExcelFilter::kMaxRecordBody;

// What PipelineCountsSoFar reports.
extern std::atomic<uint64_t> g_pipelineRuns, g_pipelineStretches, g_pipelineRedecoded;

constexpr size_t kNoStart = ~size_t{0};

struct Stretch {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;        // bytes read
    uint64_t base = 0;      // stream position of bytes[0]
    size_t end = 0;         // records whose header starts before this belong here
    size_t start = kNoStart;  // where decoding began
    size_t next = 0;        // the first record at or past `end`, or the stop
    bool failed = false;    // not read or not decoded: left to the record loop
    size_t touched = 0;     // bytes[0, touched) have been written since they were allocated
    EntryList entries;
    StretchText text;
};

// The shared state of one sheet's import: the stretches in flight, their
// tasks, and the replay on the calling thread. Stretch n is task n of the
// stream and is read into slot n % slots, which is taken again once the
// replay is past it.
class PipelineRun {
public:
    // The sheet's records from `first` (just past its BOF) up to `limit`,
    // in stretches of `stretchBytes`, `slots` of them in flight, worked on
    // by up to `helpers` pool threads beside the calling thread.
    PipelineRun(TQ_ExcelFilter& filter, RecordReader& reader, const CellDecoder& decoder, uint64_t first,
                uint64_t limit, uint64_t streamSize, size_t stretchBytes, int slots, int helpers);

    ~PipelineRun() { Stop(); }

    // Everything a stretch can need, reserved here: only the pages written
    // count, and nothing grows (or lands in a pool thread's own heap) later.
    bool Allocate();

    // The replay on the calling thread; `resumeAt` is where the record loop reads on (kResume) or
    // stands after the last record taken (kFinished).
    SheetPipeline::Outcome Replay(int64_t& remaining, int& result, uint64_t& resumeAt);
    // Returns once no task reads any more; those not yet begun do nothing.
    void Stop();

private:
    // Posts the stretches whose slots are free while the replay is at
    // `index`; false when one could not be queued (memory), which ends the
    // replay at the last stretch posted.
    bool PostAhead(int64_t index);
    // Where stretch `index` starts past m_first, and its size.
    uint64_t StartOf(int64_t index) const;
    size_t SizeOf(int64_t index) const;
    int64_t CountStretches() const;
    void Fill(Stretch& s, int64_t index);
    bool ReadStretch(uint64_t base, char* bytes, ULONG want, ULONG& got);
    // Replays one stretch's entries: true when the sheet goes on in the next.
    bool ReplayStretch(Stretch& s, int64_t& remaining, int& result, uint64_t& resumeAt,
                       SheetPipeline::Outcome& outcome);

    TQ_ExcelFilter& m_filter;
    IStream* m_stream;  // the reader's: the reader stays idle while the tasks run
    const PositionalRead* m_positional;  // the same stream, when it reads at a position
    const CellDecoder& m_decoder;
    const uint64_t m_first;
    const uint64_t m_limit;
    const uint64_t m_streamSize;
    const size_t m_stretchBytes;
    const size_t m_readBytes;
    // The first stretches are shorter (the calling thread waits for the
    // first alone): the ramp's stretch sizes, then m_stretchBytes each.
    std::vector<size_t> m_ramp;
    uint64_t m_rampBytes = 0;
    const int64_t m_count;
    std::vector<Stretch> m_slots;
    int64_t m_posted = 0;              // stretches posted, on the calling thread
    std::atomic<bool> m_stop{false};   // tasks begun from now on do nothing
    std::mutex m_streamLock;           // a stream without ReadAt has one position
    // Last: it is gone, its tasks done, before what they use.
    WorkStream m_tasks;
};

}  // namespace tq
