#include "excel/globals/sst_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "excel/threads/import_threads.h"
#include "excel/globals/sst_text.h"
#include "base/string_chunks.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace tq::sst {

namespace {

// A smaller table loads in about half a millisecond on one thread (the
// 258,000 strings of big8_lo.xls take ~10 ms), which starting the others
// would hardly beat.
constexpr int32_t kDefaultLeast = 16384;
// Records gathered before a batch closes at the next string start; a
// batch's room holds them and the record that crosses that mark.
constexpr size_t kBatchBytes = 128 * 1024;
constexpr size_t kRecordRoom = 2 * (2 + TQ_ExcelFilter::kMaxRecordBody);
constexpr int kMaxWorkers = 6;
// The SST record's body starts with the two counts; its strings follow.
constexpr size_t kSstHeadBytes = 8;

std::atomic<int32_t> g_least{kDefaultLeast};
std::atomic<size_t> g_batchBytes{kBatchBytes};
std::atomic<uint64_t> g_loads{0};

int WorkerCount() { return ImportWorkers(kMaxWorkers); }

// The record bodies a batch's strings lie in, as the scan met them: each
// piece a 16-bit length and its bytes. The first piece starts at the
// batch's first string.
struct Batch {
    int32_t first = 0;
    int32_t count = 0;
    size_t used = 0;
    size_t capacity = 0;
    std::unique_ptr<char[]> bytes;  // not zeroed: only what is appended is read

    // Room for `n` bytes; `touch` writes every page now, on the thread
    // that makes the batch rather than the one that fills it.
    void Make(size_t n, bool touch) {
        bytes.reset(new char[n]);
        capacity = n;
        if (touch) std::memset(bytes.get(), 0, n);
    }

    void Reset(int32_t firstString) {
        first = firstString;
        count = 0;
        used = 0;
    }

    void Append(const char* piece, size_t length) {
        if (capacity - used < 2 + length) Grow(used + 2 + length);
        bytes[used] = static_cast<char>(length & 0xFF);
        bytes[used + 1] = static_cast<char>(length >> 8);
        if (length > 0) std::memcpy(bytes.get() + used + 2, piece, length);
        used += 2 + length;
    }

    // A string that runs over many records outgrows the usual room.
    void Grow(size_t least) {
        const size_t n = std::max(2 * capacity, least);
        std::unique_ptr<char[]> larger(new char[n]);
        if (used > 0) std::memcpy(larger.get(), bytes.get(), used);
        bytes = std::move(larger);
        capacity = n;
    }
};

// A batch's pieces in order, as the records a string goes on in.
class Pieces {
public:
    explicit Pieces(const Batch& batch) : m_at(batch.bytes.get()), m_end(batch.bytes.get() + batch.used) {}

    bool operator()(const char*& body, size_t& length) {
        if (m_end - m_at < 2) return false;
        const size_t n = LoadU16(m_at);
        if (static_cast<size_t>(m_end - m_at) - 2 < n) return false;
        body = m_at + 2;
        length = n;
        m_at += 2 + n;
        return true;
    }

private:
    const char* m_at;
    const char* m_end;
};

// Converts a batch's strings into `chunks` and stores each in its slot;
// false when its pieces do not hold them (they do, since the scan found them
// there). Throws std::bad_alloc.
bool Convert(const Batch& batch, TQ_CString** slots, StringChunks& chunks) {
    Pieces pieces(batch);
    const char* body = nullptr;
    size_t length = 0;
    size_t position = 0;
    if (!pieces(body, length)) return false;
    for (int32_t j = 0; j < batch.count; ++j) {
        while (position == length) {
            if (!pieces(body, length)) return false;
            position = 0;
        }
        StringHeader h;
        if (!ReadStringHeader(body, length, position, h)) return false;
        char* text = chunks.Room(3 * size_t{h.cch} + kWriteSlack);
        size_t n = 0;
        if (!WalkString(pieces, body, length, position, h, text, n)) return false;
        slots[batch.first + j] = chunks.Take(n);
    }
    return true;
}

// The batches in flight and the threads that convert them.
class Loader {
public:
    // Throws std::bad_alloc; nothing later grows under the lock.
    Loader(TQ_CString** slots, int workers, size_t batchBytes)
        : m_slots(slots), m_workers(workers), m_limit(workers + 2), m_batchRoom(batchBytes + kRecordRoom) {
        m_owned.reserve(m_limit);
        m_free.reserve(m_limit);
        m_chunks.reserve(static_cast<size_t>(workers) + 1);
    }
    ~Loader() { Stop(); }

    // Threads that cannot be started leave their share to the calling thread.
    void Start() {
        m_chunks.push_back(std::make_unique<StringChunks>());
        for (int w = 0; w < m_workers; ++w) {
            m_chunks.push_back(std::make_unique<StringChunks>());
            StringChunks* own = m_chunks.back().get();
            try {
                m_threads.emplace_back([this, own] { Work(*own); });
            } catch (...) {
                break;
            }
        }
    }

    // An empty batch whose strings start at `first`: a free one, a new one,
    // or one the calling thread converts itself rather than wait.
    Batch* Fresh(int32_t first) {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            if (!m_free.empty()) {
                Batch* batch = m_free.back();
                m_free.pop_back();
                batch->Reset(first);
                return batch;
            }
            if (m_owned.size() < m_limit) {
                Batch* batch = NewBatch();
                batch->Reset(first);
                return batch;
            }
            if (!m_queue.empty()) {
                Batch* batch = ConvertQueuedHere(hold);
                batch->Reset(first);
                return batch;
            }
            m_freed.wait(hold);
        }
    }

    void Post(Batch* batch) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_queue.push_back(batch);
        }
        m_posted.notify_one();
    }

    // Converts what is still queued, waits for the threads' batches and
    // stops the threads: true when every string was stored.
    bool Finish() {
        std::unique_lock<std::mutex> hold(m_lock);
        while (!m_queue.empty()) m_free.push_back(ConvertQueuedHere(hold));
        m_freed.wait(hold, [this] { return m_busy == 0; });
        hold.unlock();
        Stop();
        return !m_failed.load();
    }

    // Joins the threads; a batch being converted is finished first.
    void Stop() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_posted.notify_all();
        for (std::thread& t : m_threads) t.join();
        m_threads.clear();
    }

    void AdoptAll(TQ_CStringArray& table) {
        for (auto& chunks : m_chunks) StringSlots::Adopt(table, *chunks);
    }

private:
    // The first queued batch, converted on the calling thread with the lock
    // released meanwhile; called with `hold` locked and a batch queued.
    Batch* ConvertQueuedHere(std::unique_lock<std::mutex>& hold) {
        Batch* batch = m_queue.front();
        m_queue.pop_front();
        hold.unlock();
        ConvertSafely(*batch, *m_chunks.front());
        hold.lock();
        return batch;
    }

    // Called with m_lock held.
    Batch* NewBatch() {
        auto batch = std::make_unique<Batch>();
        batch->Make(m_batchRoom, false);
        m_owned.push_back(std::move(batch));
        return m_owned.back().get();
    }

    void Work(StringChunks& own) {
        // A batch of this thread's making, its pages touched here and not by
        // the calling thread, which fills it.
        for (int k = 0; k < 1; ++k) {
            std::unique_ptr<Batch> batch;
            try {
                batch = std::make_unique<Batch>();
                batch->Make(m_batchRoom, true);
            } catch (...) {
                break;
            }
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_owned.size() >= m_limit) break;
            m_owned.push_back(std::move(batch));
            m_free.push_back(m_owned.back().get());
            m_freed.notify_one();
        }
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_posted.wait(hold, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) return;
            Batch* batch = m_queue.front();
            m_queue.pop_front();
            ++m_busy;
            hold.unlock();
            ConvertSafely(*batch, own);
            hold.lock();
            --m_busy;
            m_free.push_back(batch);
            m_freed.notify_all();
        }
    }

    void ConvertSafely(const Batch& batch, StringChunks& chunks) {
        if (m_failed.load(std::memory_order_relaxed)) return;
        try {
            if (!Convert(batch, m_slots, chunks)) m_failed = true;
        } catch (...) {
            m_failed = true;
        }
    }

    TQ_CString** const m_slots;
    const int m_workers;
    const size_t m_limit;  // batches made at most
    const size_t m_batchRoom;
    std::vector<std::unique_ptr<StringChunks>> m_chunks;  // the calling thread's, then one per thread
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_failed{false};

    std::mutex m_lock;  // guards the five below
    std::condition_variable m_posted;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<Batch>> m_owned;
    std::vector<Batch*> m_free;
    std::deque<Batch*> m_queue;
    int m_busy = 0;
    bool m_stop = false;
};

// Steps over the strings exactly as the one-thread loader does, taking the
// same records, and posts them in batches.
bool Scan(Loader& loader, size_t batchBytes, int32_t count, const char* body, size_t length,
          const NextRecord& next) {
    Batch* batch = loader.Fresh(0);
    batch->Append(body + kSstHeadBytes, length - kSstHeadBytes);
    size_t position = kSstHeadBytes;
    auto step = [&](const char*& b, size_t& l) {
        if (!next(b, l)) return false;
        batch->Append(b, l);
        return true;
    };
    for (int32_t i = 0; i < count; ++i) {
        while (position == length) {
            if (!step(body, length)) return false;
            position = 0;
        }
        if (batch->used >= batchBytes && batch->count > 0) {
            loader.Post(batch);
            batch = loader.Fresh(i);
            batch->Append(body + position, length - position);
        }
        ++batch->count;
        // The usual string (no runs, no phonetic data, wholly in this record)
        // ends where its characters do.
        StringHeader h;
        if (ReadWholeStringHeader(body, length, position, h)) {
            position += h.headerBytes + h.cch * h.width;
            continue;
        }
        if (!ReadStringHeader(body, length, position, h)) return false;
        size_t unused = 0;
        if (!WalkString(step, body, length, position, h, nullptr, unused)) return false;
    }
    loader.Post(batch);
    return true;
}

}  // namespace

bool ThreadsWanted(int32_t count) { return count >= g_least.load(std::memory_order_relaxed) && WorkerCount() > 0; }

ThreadedLoad LoadThreaded(TQ_CStringArray& table, int32_t count, int64_t plausible, const char* body,
                          size_t length, const NextRecord& next) {
    const int workers = WorkerCount();
    if (workers < 1 || count < g_least.load(std::memory_order_relaxed) || count > plausible ||
        length < kSstHeadBytes || !StringSlots::Untouched(table)) {
        return ThreadedLoad::kNotTried;
    }
    TQ_CString** slots = nullptr;
    try {
        slots = StringSlots::Reserve(table, count);
    } catch (...) {
        table.RemoveAll();
        return ThreadedLoad::kNotTried;
    }
    bool loaded = false;
    try {
        const size_t batchBytes = g_batchBytes.load(std::memory_order_relaxed);
        Loader loader(slots, workers, batchBytes);
        try {
            loader.Start();
            loaded = Scan(loader, batchBytes, count, body, length, next) && loader.Finish();
        } catch (...) {
            loaded = false;
        }
        loader.Stop();
        if (loaded) loader.AdoptAll(table);
    } catch (...) {
        loaded = false;
    }
    if (!loaded) {
        table.RemoveAll();
        return ThreadedLoad::kFailed;
    }
    StringSlots::SetCount(table, count);
    g_loads.fetch_add(1, std::memory_order_relaxed);
    return ThreadedLoad::kLoaded;
}

void SetThreadedTuning(int32_t least, size_t batchBytes) {
    g_least.store(least > 0 ? least : kDefaultLeast, std::memory_order_relaxed);
    g_batchBytes.store(batchBytes > 0 ? batchBytes : kBatchBytes, std::memory_order_relaxed);
}

uint64_t ThreadedLoadsSoFar() { return g_loads.load(std::memory_order_relaxed); }

}  // namespace tq::sst
