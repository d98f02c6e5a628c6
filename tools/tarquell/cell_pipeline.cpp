#include "cell_pipeline.h"

#include <algorithm>
#include <thread>

#include "excel/threads/work_pool.h"

namespace tqcli {
namespace {

// Three workers keep up with the importing thread now that the library's
// replay is quick: with two, a workbook of many numbers and dates kept both
// busy for the whole import (gen5: 48 ms of CPU each in a 50 ms run) and
// the importing thread waited for free batches. More take CPUs from the
// library's decoding threads and add a batch of memory each.
constexpr int kMostWorkers = 3;

// A batch's room beyond its size: a call with the text of a default transfer buffer.
constexpr size_t kLastCallRoom = 4096 + 64;

int WorkerCount(int asked) {
    if (asked < 0) return 0;
    if (asked > 0) return std::min(asked, kMostWorkers);
    // The importing thread keeps a CPU; the library's decoding threads share the rest.
    int cpus = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cpus - 2, 1, kMostWorkers);
}

}  // namespace

CellPipeline::CellPipeline(TableStream& table, const TextDecoder& text, OutputFormat format,
                           const PipelineSettings& settings)
    : m_table(table), m_text(text), m_format(format), m_settings(settings) {
    m_settings.workers = WorkerCount(settings.workers);
    m_settings.batchBytes = std::max<size_t>(settings.batchBytes, 1);
    // With workers: one filled by the importing thread, one for each worker
    // to write, one written and waiting for its turn, one queued. Without,
    // the importing thread writes each batch as it hands it over.
    const size_t count = m_settings.workers > 0 ? static_cast<size_t>(m_settings.workers) + 3 : 1;
    for (size_t i = 0; i < count; ++i) m_slots.push_back(std::make_unique<Slot>(m_text, m_format));
    m_open = m_slots[0].get();
    m_open->cells.Reserve(m_settings.batchBytes + kLastCallRoom);
    m_stream = std::make_unique<tq::WorkStream>(m_settings.workers);
}

CellPipeline::~CellPipeline() {
    // What is still posted is skipped, and waited for by the stream.
    m_stop.store(true, std::memory_order_relaxed);
}

void CellPipeline::Begin(const TableShape& shape) { m_open->cells.AddShape(shape); }

bool CellPipeline::Label(int32_t col, std::string_view text) {
    if (m_stop.load(std::memory_order_relaxed)) return false;
    if (m_open->cells.Bytes() >= m_settings.batchBytes) HandOver();
    m_open->cells.AddLabel(col, text);
    return true;
}

void CellPipeline::Post() {
    Slot* slot = m_open;
    slot->last = m_stream->Post([this, slot] { Guarded([&] { Format(*slot); }); },
                                [this, slot] { Guarded([&] { Replay(*slot); }); });
    ++m_next;
}

// The open batch goes to the stream; the next slot, once its batch is in the
// table, becomes the open one.
void CellPipeline::HandOver() {
    Post();
    m_open = m_slots[m_next % m_slots.size()].get();
    // The importing thread waits without taking up another batch: it is
    // the one the whole import waits for (helping, `tarquell cat` of
    // big5_gnumeric_cp1252.xls took 1.14 times as long).
    if (m_next >= m_slots.size()) m_stream->WaitFor(m_open->last);
    m_open->cells.Clear();
    // Once per slot, on this thread: a batch and its last call fit.
    m_open->cells.Reserve(m_settings.batchBytes + kLastCallRoom);
}

void CellPipeline::Finish() {
    if (m_next == 0) {
        // Less than one batch: no other thread.
        Format(*m_open);
        Replay(*m_open);
        m_open->cells.Clear();
        return;
    }
    if (!m_open->cells.Empty()) Post();
    m_stream->WaitAll();
    if (m_error) std::rethrow_exception(m_error);
}

template <class Body>
void CellPipeline::Guarded(Body&& body) {
    // After a stop nothing more goes in, and nothing queued gets written.
    if (m_stop.load(std::memory_order_relaxed)) return;
    try {
        body();
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_errorLock);
        if (!m_error) m_error = std::current_exception();
        m_stop.store(true, std::memory_order_relaxed);
    }
}

void CellPipeline::Format(Slot& slot) { slot.fields.Make(slot.cells, slot.writer); }

void CellPipeline::Replay(const Slot& slot) {
    if (slot.fields.Replay(m_table)) return;
    m_refused = true;
    m_stop.store(true, std::memory_order_relaxed);
}

}  // namespace tqcli
