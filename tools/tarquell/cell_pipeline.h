// `cat` in two stages: the importing thread only copies each call into a
// batch (CellBatch); the work pool writes the values of the batches as their
// fields (FieldBatch), several batches at once, and puts the batches into the
// table (TableStream, and through it the sink) strictly in the order they
// came: a batch's fields are one task of a work stream, putting it into the
// table the task's second step, which runs in order on whichever thread gets
// there first. The importing thread helps when it waits.
//
// At most a few batches are in flight: the importing thread waits for a free
// one. When the table refuses a call (cells out of row order), the pipeline
// stops: every later Put returns false, so that the import stops at its next
// cell, and Refused() tells the caller to make the table again. An exception
// in a task stops the pipeline too and is thrown again by Finish. An
// import that never fills one batch is made on the calling thread, with no
// other thread started.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "cell_batch.h"
#include "field_writer.h"
#include "table_stream.h"

namespace tq {
class WorkStream;
}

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

    // After the import: the calls still held go into the table. Throws what
    // a task threw.
    void Finish();
    // The table refused a call; nothing after it went in.
    bool Refused() const { return m_refused; }

private:
    // Batch n is filled in slot n % slots; it is filled again once its
    // batch is in the table.
    struct Slot {
        Slot(const TextDecoder& text, OutputFormat format) : writer(text, format) {}
        CellBatch cells;
        FieldBatch fields;
        FieldWriter writer;
        uint64_t last = 0;  // the stream's task of its batch
    };

    [[gnu::noinline]] void HandOver();
    // The open batch into the stream.
    void Post();
    // Runs body, keeping the first exception and stopping the pipeline on one.
    template <class Body>
    void Guarded(Body&& body);
    void Format(Slot& slot);
    void Replay(const Slot& slot);

    TableStream& m_table;
    const TextDecoder& m_text;
    OutputFormat m_format;
    PipelineSettings m_settings;

    std::vector<std::unique_ptr<Slot>> m_slots;
    Slot* m_open;        // the batch the importing thread fills (it alone)
    uint64_t m_next = 0;  // its number
    std::atomic<bool> m_stop{false};
    bool m_refused = false;  // the table's answer, from the tasks' second steps
    std::mutex m_errorLock;
    std::exception_ptr m_error;
    // Last: it is gone, its tasks done, before what they use.
    std::unique_ptr<tq::WorkStream> m_stream;
};

}  // namespace tqcli
