// `cat` in two stages: the importing thread only copies each call into a
// batch (CellBatch); a writing thread turns the batches, in order, into the
// table's text and writes it (TableStream, and through it the sink), while
// helper threads write the fields of the batches queued behind (FieldBatch),
// so that the table is made in order but its values in parallel.
//
// At most a few batches are in flight: the importing thread waits for a free
// one. When the table refuses a call (cells out of row order), the pipeline
// stops: every later Put returns false, so that the import stops at its next
// cell, and Refused() tells the caller to make the table again. An exception
// on another thread stops the pipeline too and is thrown again by Finish.
// An import that never fills one batch is made on the calling thread, with
// no other thread started.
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
    size_t batchBytes = 64 * 1024;  // a batch is handed over once it holds this much
    int helpers = -1;                // threads that write fields beside the writer; -1: from the CPU count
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
    bool Put(int32_t row, int32_t col, CellDataType type, double number, std::string_view text) {
        if (m_stop.load(std::memory_order_relaxed)) return false;
        m_open->cells.AddCell(row, col, type, number, text);
        if (m_open->cells.Bytes() >= m_settings.batchBytes) HandOver();
        return true;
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
    void Start();
    void Stop();
    void WriterLoop();
    void HelperLoop();
    // The importing thread's wait under the lock until ready() holds: first
    // a short while awake, with the lock released, then asleep on cv. A
    // thread put to sleep takes long to wake on a busy machine or a virtual
    // one, and the import waits for nothing else. (The other threads have
    // batches queued for them while they sleep, and sleep at once.)
    template <class Ready>
    void Await(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ready ready);
    // The writer's sleep on m_writerWake, noted for the threads that would wake it.
    template <class Ready>
    void WriterSleep(std::unique_lock<std::mutex>& lock, Ready ready);
    // After a change of state, under the lock: wakes a waiter of cv.
    void Changed(std::condition_variable& cv);
    void ChangedAll();
    // Runs body, keeping the first exception and stopping the pipeline on one.
    template <class Body>
    void Guarded(Body&& body);
    // The first queued slot no thread formats yet (under the lock), or null.
    Slot* NextToFormat();
    void Format(Slot& slot, FieldWriter& writer);
    void Replay(const Slot& slot);

    TableStream& m_table;
    const TextDecoder& m_text;
    OutputFormat m_format;
    PipelineSettings m_settings;

    std::vector<std::unique_ptr<Slot>> m_slots;
    Slot* m_open;  // the batch the importing thread fills (it alone)
    std::atomic<bool> m_stop{false};
    bool m_refused = false;  // the writer's; read after it ended

    std::mutex m_mutex;
    std::atomic<uint64_t> m_changes{0};  // counts the changes of state, for Await
    std::condition_variable m_writerWake;  // a batch queued or formatted, or the end
    std::condition_variable m_helperWake;  // a batch queued, or the end
    std::condition_variable m_freed;       // a slot free again
    std::deque<Slot*> m_order;        // handed over, not yet in the table
    std::vector<Slot*> m_free;
    bool m_closing = false;
    // Who sleeps: each hand-over wakes one thread at most.
    bool m_writerSleeps = false;
    int m_helpersSleeping = 0;
    std::exception_ptr m_error;
    bool m_started = false;
    std::thread m_writer;
    std::vector<std::thread> m_helpers;
};

}  // namespace tqcli
