#include "cell_pipeline.h"

#include <algorithm>
#include <chrono>

namespace tqcli {
namespace {

// Beyond three, the writer's own share (putting the fields in order and
// writing them out) is the limit.
constexpr int kMostHelpers = 3;

int HelperCount(int asked) {
    if (asked >= 0) return std::min(asked, kMostHelpers);
    // The importing thread and the writer have a CPU each.
    int cpus = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cpus - 2, 0, kMostHelpers);
}

// A batch's room beyond its size: a call with the text of a default transfer buffer.
constexpr size_t kLastCallRoom = 4096 + 64;

// How long a thread that waits stays awake: a few batches' worth of cells.
constexpr auto kStayAwake = std::chrono::microseconds(50);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

CellPipeline::CellPipeline(TableStream& table, const TextDecoder& text, OutputFormat format,
                           const PipelineSettings& settings)
    : m_table(table), m_text(text), m_format(format), m_settings(settings) {
    m_settings.helpers = HelperCount(settings.helpers);
    m_settings.batchBytes = std::max<size_t>(settings.batchBytes, 1);
    // One filled by the importing thread, one going into the table, one
    // queued behind it and one for each helper to write.
    size_t count = static_cast<size_t>(m_settings.helpers) + 3;
    for (size_t i = 0; i < count; ++i) m_slots.push_back(std::make_unique<Slot>());
    m_open = m_slots[0].get();
    m_open->cells.Reserve(m_settings.batchBytes + kLastCallRoom);
    for (size_t i = 1; i < count; ++i) m_free.push_back(m_slots[i].get());
}

CellPipeline::~CellPipeline() { Stop(); }

void CellPipeline::Begin(const TableShape& shape) { m_open->cells.AddShape(shape); }

bool CellPipeline::Label(int32_t col, std::string_view text) {
    if (m_stop.load(std::memory_order_relaxed)) return false;
    m_open->cells.AddLabel(col, text);
    if (m_open->cells.Bytes() >= m_settings.batchBytes) HandOver();
    return true;
}

void CellPipeline::Start() {
    m_started = true;
    m_writer = std::thread([this] { WriterLoop(); });
    for (int i = 0; i < m_settings.helpers; ++i) m_helpers.emplace_back([this] { HelperLoop(); });
}

// The open batch goes to the queue; a free one (there is one as soon as the
// writer has put a batch into the table) becomes the open one.
void CellPipeline::HandOver() {
    if (!m_started) Start();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_open->state = Slot::kQueued;
    m_order.push_back(m_open);
    m_open = nullptr;
    // One thread woken at most: the writer if it sleeps, else a helper.
    m_changes.fetch_add(1, std::memory_order_relaxed);
    if (m_writerSleeps) {
        m_writerWake.notify_one();
    } else if (m_helpersSleeping > 0) {
        m_helperWake.notify_one();
    }
    Await(lock, m_freed, [this] { return !m_free.empty(); });
    m_open = m_free.back();
    m_free.pop_back();
    m_open->cells.Clear();
    // Once per slot, on this thread: a batch and its last call fit.
    m_open->cells.Reserve(m_settings.batchBytes + kLastCallRoom);
}

void CellPipeline::Finish() {
    if (!m_started) {
        // Less than one batch: no thread needed.
        if (!m_stop.load(std::memory_order_relaxed)) {
            FieldWriter writer(m_text, m_format);
            Format(*m_open, writer);
            Replay(*m_open);
        }
        m_open->cells.Clear();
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
        ChangedAll();
    }
    if (m_writer.joinable()) m_writer.join();
    for (std::thread& helper : m_helpers) helper.join();
    m_helpers.clear();
    if (m_error) std::rethrow_exception(m_error);
}

void CellPipeline::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop.store(true, std::memory_order_relaxed);
        m_closing = true;
        ChangedAll();
    }
    if (m_writer.joinable()) m_writer.join();
    for (std::thread& helper : m_helpers) {
        if (helper.joinable()) helper.join();
    }
}

template <class Ready>
void CellPipeline::Await(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ready ready) {
    if (ready()) return;
    uint64_t seen = m_changes.load(std::memory_order_relaxed);
    lock.unlock();
    auto start = std::chrono::steady_clock::now();
    for (unsigned spins = 1;; ++spins) {
        Pause();
        if (m_changes.load(std::memory_order_relaxed) != seen) {
            lock.lock();
            if (ready()) return;
            seen = m_changes.load(std::memory_order_relaxed);
            lock.unlock();
        }
        if (spins % 64 == 0 && std::chrono::steady_clock::now() - start > kStayAwake) break;
    }
    lock.lock();
    cv.wait(lock, ready);
}

template <class Ready>
void CellPipeline::WriterSleep(std::unique_lock<std::mutex>& lock, Ready ready) {
    m_writerSleeps = true;
    m_writerWake.wait(lock, ready);
    m_writerSleeps = false;
}

void CellPipeline::Changed(std::condition_variable& cv) {
    m_changes.fetch_add(1, std::memory_order_relaxed);
    cv.notify_one();
}

void CellPipeline::ChangedAll() {
    m_changes.fetch_add(1, std::memory_order_relaxed);
    m_writerWake.notify_all();
    m_helperWake.notify_all();
    m_freed.notify_all();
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

CellPipeline::Slot* CellPipeline::NextToFormat() {
    if (m_stop.load(std::memory_order_relaxed)) return nullptr;
    for (Slot* slot : m_order) {
        if (slot->state == Slot::kQueued) return slot;
    }
    return nullptr;
}

void CellPipeline::Format(Slot& slot, FieldWriter& writer) { slot.fields.Make(slot.cells, writer); }

void CellPipeline::Replay(const Slot& slot) {
    if (slot.fields.Replay(m_table)) return;
    m_refused = true;
    m_stop.store(true, std::memory_order_relaxed);
}

// The batches in the order they came: each one's fields written here unless
// a helper has them, then put into the table. While a helper is still on the
// first, the writer writes the fields of one queued behind it. After a stop
// the rest are only set free, so that the importing thread never waits for good.
void CellPipeline::WriterLoop() {
    FieldWriter writer(m_text, m_format);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        WriterSleep(lock, [this] { return !m_order.empty() || m_closing; });
        if (m_order.empty()) return;
        Slot* slot = m_order.front();
        if (slot->state == Slot::kFormatting) {
            Slot* other = NextToFormat();
            if (!other) {
                WriterSleep(lock, [this, slot] { return slot->state != Slot::kFormatting || NextToFormat(); });
                continue;
            }
            other->state = Slot::kFormatting;
            lock.unlock();
            Guarded([&] { Format(*other, writer); });
            lock.lock();
            other->state = Slot::kFormatted;
            continue;
        }
        bool mine = slot->state == Slot::kQueued;
        slot->state = Slot::kFormatting;
        lock.unlock();
        if (!m_stop.load(std::memory_order_relaxed)) {
            Guarded([&] {
                if (mine) Format(*slot, writer);
                Replay(*slot);
            });
        }
        lock.lock();
        m_order.pop_front();
        slot->state = Slot::kFree;
        m_free.push_back(slot);
        Changed(m_freed);
    }
}

// The fields of the batches queued behind the one the writer is on.
void CellPipeline::HelperLoop() {
    FieldWriter writer(m_text, m_format);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        Slot* slot = nullptr;
        ++m_helpersSleeping;
        m_helperWake.wait(lock, [&] { return (slot = NextToFormat()) != nullptr || m_closing; });
        --m_helpersSleeping;
        if (!slot) return;
        slot->state = Slot::kFormatting;
        lock.unlock();
        Guarded([&] { Format(*slot, writer); });
        lock.lock();
        slot->state = Slot::kFormatted;
        if (m_writerSleeps) m_writerWake.notify_one();
    }
}

}  // namespace tqcli
