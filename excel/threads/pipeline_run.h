// The threads and stretches of one sheet's import (see sheet_pipeline.h):
// workers claim stretches in stream order, read and decode them; the
// calling thread takes them in that order, checks where each begins, and
// replays its entries.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "excel/threads/sheet_pipeline.h"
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
    std::atomic<int64_t> ready{-1};  // the stretch whose results these are
};

// The shared state of one sheet's import: the stretches in flight, the
// workers, and the replay on the calling thread.
class PipelineRun {
public:
    // The sheet's records from `first` (just past its BOF) up to `limit`,
    // in stretches of `stretchBytes`, `slots` of them in flight.
    PipelineRun(TQ_ExcelFilter& filter, RecordReader& reader, const CellDecoder& decoder, uint64_t first,
                uint64_t limit, uint64_t streamSize, size_t stretchBytes, int slots);

    ~PipelineRun() { StopWorkers(); }

    // Everything a stretch can need, reserved here: only the pages written
    // count, and nothing grows (or lands in a worker's own heap) later.
    bool Allocate();

    // False when no worker could be started.
    bool StartWorkers(int workers);

    // The replay on the calling thread; `resumeAt` is where the record loop reads on (kResume) or
    // stands after the last record taken (kFinished).
    SheetPipeline::Outcome Replay(int64_t& remaining, int& result, uint64_t& resumeAt);
    void StopWorkers();

private:
    void Work();
    // Where stretch `index` starts past m_first, and its size.
    uint64_t StartOf(int64_t index) const;
    size_t SizeOf(int64_t index) const;
    int64_t CountStretches() const;
    void Fill(Stretch& s, int64_t index);
    bool ReadStretch(uint64_t base, char* bytes, ULONG want, ULONG& got);
    Stretch& WaitFor(int64_t index);
    void Release(int64_t index);
    // Replays one stretch's entries: true when the sheet goes on in the next.
    bool ReplayStretch(Stretch& s, int64_t& remaining, int& result, uint64_t& resumeAt,
                       SheetPipeline::Outcome& outcome);

    TQ_ExcelFilter& m_filter;
    RecordReader& m_reader;  // idle while the workers run
    IStream* m_stream;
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
    std::vector<std::thread> m_threads;

    std::mutex m_lock;                 // guards the three below
    std::condition_variable m_room;    // workers wait for a free stretch
    std::condition_variable m_done;    // the calling thread waits for a result
    int64_t m_nextClaim = 0;
    int64_t m_consumed = 0;
    bool m_stop = false;
    std::mutex m_streamLock;           // a stream without ReadAt has one position
};

}  // namespace tq
