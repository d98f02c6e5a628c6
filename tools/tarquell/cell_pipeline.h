// `cat` in two stages: the importing thread only copies each call into a
// batch (CellBatch); worker threads write the values of the batches as their
// fields (FieldBatch), several batches at once, and put the batches into the
// table (TableStream, and through it the sink) strictly in the order they
// came: whichever worker finds the first batch in line written takes it and
// any written behind it into the table, one worker at a time. No worker waits
// for another: one that has written a batch further back goes on to the next.
//
// At most a few batches are in flight: the importing thread waits for a free
// one. When the table refuses a call (cells out of row order), the pipeline
// stops: every later Put returns false, so that the import stops at its next
// cell, and Refused() tells the caller to make the table again. An exception
// on a worker stops the pipeline too and is thrown again by Finish. An
// import that never fills one batch is made on the calling thread, with no
// other thread started.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "cell_batch.h"
#include "field_writer.h"
#include "table_stream.h"

namespace tqcli {

struct PipelineSettings {
    size_t batchBytes = 256 * 1024;  // a batch is handed over once it holds this much
    int workers = 0;                // worker threads; 0: from the CPU count, -1: none
};

class CellPipeline {
public:
    // text and format: those of the table (the fields are written apart from it).
    CellPipeline(TableStream& table, const TextDecoder& text, OutputFormat format,
                 const PipelineSettings& settings = PipelineSettings());
    // Stops the threads and waits for them.
    ~CellPipeline();
    CellPipeline(const CellPipeline&) = delete;
    CellPipeline& operator=(const CellPipeline&) = delete;

    // The calls of the import, on the importing thread. false: stopped.
    // A full batch is handed over when the next call comes.
    bool Put(int32_t row, int32_t col, CellDataType type, double number, std::string_view text) {
        if (m_stop.load(std::memory_order_relaxed)) return false;
        if (m_open->cells.Bytes() >= m_settings.batchBytes) HandOver();
        m_open->cells.AddCell(row, col, type, number, text);
        return true;
    }
    // The same for a cell that is not text, when that needs no hand-over and
    // no growth (false: then Put, which tells).
    bool TryPutNumber(int32_t row, int32_t col, CellDataType type, double number) {
        if (m_stop.load(std::memory_order_relaxed)) return false;
        CellBatch& cells = m_open->cells;
        return cells.Bytes() < m_settings.batchBytes && cells.TryAddNumber(row, col, type, number);
    }
    void Begin(const TableShape& shape);
    bool Label(int32_t col, std::string_view text);

    // After the import: the calls still held go into the table; then the
    // threads end. Throws what a thread threw.
    void Finish();
    // The table refused a call; nothing after it went in.
    bool Refused() const { return m_refused; }

private:
    struct Slot {
        enum State { kFree, kQueued, kFormatting, kFormatted };
        State state = kFree;
        CellBatch cells;
        FieldBatch fields;
    };

    [[gnu::noinline]] void HandOver();
    // Without workers: the open batch into the table on this thread.
    void WriteOpenBatch();
    void Start();
    void Stop();
    void WorkerLoop();
    // Under the lock: unless another worker is at it, puts the batches at
    // the front of the line that are written into the table (after a stop,
    // only sets them free).
    void ReplayDue(std::unique_lock<std::mutex>& lock);
    // Under the lock: whether a sleeping worker has something to do.
    bool WorkDue() const;
    // Runs body, keeping the first exception and stopping the pipeline on one.
    template <class Body>
    void Guarded(Body&& body);
    // The first queued slot no worker writes yet (under the lock), or null.
    Slot* NextToFormat() const;
    void Format(Slot& slot, FieldWriter& writer);
    void Replay(const Slot& slot);

    TableStream& m_table;
    const TextDecoder& m_text;
    OutputFormat m_format;
    PipelineSettings m_settings;

    std::vector<std::unique_ptr<Slot>> m_slots;
    Slot* m_open;  // the batch the importing thread fills (it alone)
    std::atomic<bool> m_stop{false};
    bool m_refused = false;  // the table's answer; read after the workers ended

    std::mutex m_mutex;
    std::condition_variable m_workerWake;  // a batch queued or due, or the end
    std::condition_variable m_freed;       // a slot free again
    std::deque<Slot*> m_order;             // handed over, not yet in the table
    std::vector<Slot*> m_free;
    bool m_replaying = false;  // a worker puts batches into the table
    bool m_closing = false;
    int m_sleeping = 0;  // workers asleep: a hand-over wakes one at most
    std::exception_ptr m_error;
    bool m_started = false;
    std::vector<std::thread> m_workers;
};

}  // namespace tqcli
