#include "cell_pipeline.h"

#include <algorithm>
#include <system_error>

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
    // One filled by the importing thread, one for each worker to write, one
    // written and waiting for its turn, one queued.
    size_t count = static_cast<size_t>(m_settings.workers) + 3;
    for (size_t i = 0; i < count; ++i) m_slots.push_back(std::make_unique<Slot>());
    m_open = m_slots[0].get();
    m_open->cells.Reserve(m_settings.batchBytes + kLastCallRoom);
    for (size_t i = 1; i < count; ++i) m_free.push_back(m_slots[i].get());
}

CellPipeline::~CellPipeline() { Stop(); }

void CellPipeline::Begin(const TableShape& shape) { m_open->cells.AddShape(shape); }

bool CellPipeline::Label(int32_t col, std::string_view text) {
    if (m_stop.load(std::memory_order_relaxed)) return false;
    if (m_open->cells.Bytes() >= m_settings.batchBytes) HandOver();
    m_open->cells.AddLabel(col, text);
    return true;
}

// A system that refuses threads gets fewer workers, or none: then the
// importing thread writes each batch itself.
void CellPipeline::Start() {
    m_started = true;
    try {
        for (int i = 0; i < m_settings.workers; ++i) m_workers.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
    }
}

// The open batch goes to the line; a free one (there is one as soon as a
// worker has put a batch into the table) becomes the open one.
void CellPipeline::HandOver() {
    if (!m_started) Start();
    if (m_workers.empty()) {
        WriteOpenBatch();
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_open->state = Slot::kQueued;
    m_order.push_back(m_open);
    m_open = nullptr;
    if (m_sleeping > 0) m_workerWake.notify_one();
    m_freed.wait(lock, [this] { return !m_free.empty(); });
    m_open = m_free.back();
    m_free.pop_back();
    m_open->cells.Clear();
    // Once per slot, on this thread: a batch and its last call fit.
    m_open->cells.Reserve(m_settings.batchBytes + kLastCallRoom);
}

void CellPipeline::WriteOpenBatch() {
    if (!m_stop.load(std::memory_order_relaxed)) {
        FieldWriter writer(m_text, m_format);
        Format(*m_open, writer);
        Replay(*m_open);
    }
    m_open->cells.Clear();
}

void CellPipeline::Finish() {
    if (m_workers.empty()) {
        // Less than one batch (or no thread to be had): no other thread.
        if (m_open) WriteOpenBatch();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_open && !m_open->cells.Empty()) {
            m_open->state = Slot::kQueued;
            m_order.push_back(m_open);
            m_open = nullptr;
        }
        m_closing = true;
    }
    m_workerWake.notify_all();
    for (std::thread& worker : m_workers) worker.join();
    m_workers.clear();
    if (m_error) std::rethrow_exception(m_error);
}

void CellPipeline::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop.store(true, std::memory_order_relaxed);
        m_closing = true;
    }
    m_workerWake.notify_all();
    for (std::thread& worker : m_workers) {
        if (worker.joinable()) worker.join();
    }
}

template <class Body>
void CellPipeline::Guarded(Body&& body) {
    try {
        body();
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_error) m_error = std::current_exception();
        m_stop.store(true, std::memory_order_relaxed);
    }
}

CellPipeline::Slot* CellPipeline::NextToFormat() const {
    if (m_stop.load(std::memory_order_relaxed)) return nullptr;
    for (Slot* slot : m_order) {
        if (slot->state == Slot::kQueued) return slot;
    }
    return nullptr;
}

bool CellPipeline::WorkDue() const {
    if (m_order.empty()) return m_closing;
    if (NextToFormat()) return true;
    if (m_replaying) return false;
    Slot::State front = m_order.front()->state;
    return front == Slot::kFormatted || (m_stop.load(std::memory_order_relaxed) && front == Slot::kQueued);
}

void CellPipeline::Format(Slot& slot, FieldWriter& writer) { slot.fields.Make(slot.cells, writer); }

void CellPipeline::Replay(const Slot& slot) {
    if (slot.fields.Replay(m_table)) return;
    m_refused = true;
    m_stop.store(true, std::memory_order_relaxed);
}

void CellPipeline::ReplayDue(std::unique_lock<std::mutex>& lock) {
    if (m_replaying) return;
    m_replaying = true;
    while (!m_order.empty()) {
        Slot* front = m_order.front();
        bool stopped = m_stop.load(std::memory_order_relaxed);
        // After a stop nothing more goes in, and nothing queued gets written.
        if (front->state != Slot::kFormatted && !(stopped && front->state == Slot::kQueued)) break;
        if (!stopped) {
            lock.unlock();
            Guarded([&] { Replay(*front); });
            lock.lock();
        }
        m_order.pop_front();
        front->state = Slot::kFree;
        m_free.push_back(front);
        m_freed.notify_one();
    }
    m_replaying = false;
    if (m_order.empty() && m_closing) m_workerWake.notify_all();
}

// Writes the fields of the first batch in line that no one writes yet, and
// puts what is due into the table; sleeps when there is neither.
void CellPipeline::WorkerLoop() {
    FieldWriter writer(m_text, m_format);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        ReplayDue(lock);
        if (Slot* slot = NextToFormat()) {
            slot->state = Slot::kFormatting;
            lock.unlock();
            Guarded([&] { Format(*slot, writer); });
            lock.lock();
            slot->state = Slot::kFormatted;
            continue;
        }
        if (m_order.empty() && m_closing) return;
        ++m_sleeping;
        m_workerWake.wait(lock, [this] { return WorkDue(); });
        --m_sleeping;
    }
}

}  // namespace tqcli
