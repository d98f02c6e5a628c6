#include "excel/globals/sst_threads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "excel/threads/import_threads.h"
#include "excel/threads/work_pool.h"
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

// The batches in flight, each with the chunks its strings are made in, and
// the pool threads that convert them. Batch n goes in slot n % slots, which
// is taken again once its last task is done; the calling thread converts
// queued batches itself while it waits for one.
class Loader {
public:
    // Throws std::bad_alloc.
    Loader(TQ_CString** slots, int workers, size_t batchBytes)
        : m_slots(slots), m_batchRoom(batchBytes + kRecordRoom), m_ring(static_cast<size_t>(workers) + 2),
          m_stream(workers) {}

    // Every slot's room but the first is made by a pool thread, which takes
    // its page faults rather than the calling thread that fills it.
    void Start() {
        for (size_t i = 1; i < m_ring.size(); ++i) {
            Slot& slot = m_ring[i];
            slot.last = m_stream.Post([this, &slot] { MakeRoom(slot, true); });
        }
    }

    // The slot the next batch is filled in, empty, its strings starting at `first`.
    Batch& Fresh(int32_t first) {
        Slot& slot = m_ring[m_next % m_ring.size()];
        if (m_next >= 1) m_stream.WaitFor(slot.last, tq::WorkStream::kAny);
        if (!slot.batch.bytes) MakeRoom(slot, false);
        if (!slot.batch.bytes) throw std::bad_alloc();
        slot.batch.Reset(first);
        return slot.batch;
    }

    // The batch Fresh gave last, to be converted.
    void Post() {
        Slot& slot = m_ring[m_next % m_ring.size()];
        slot.last = m_stream.Post([this, &slot] { ConvertSafely(slot); });
        ++m_next;
    }

    // Waits for every batch: true when every string was stored.
    bool Finish() {
        m_stream.WaitAll();
        return !m_failed.load();
    }

    // After Finish: the strings made go to the table.
    void AdoptAll(TQ_CStringArray& table) {
        for (Slot& slot : m_ring) StringSlots::Adopt(table, slot.chunks);
    }

private:
    struct Slot {
        Batch batch;
        StringChunks chunks;
        uint64_t last = 0;  // the stream's last task on it
    };

    void MakeRoom(Slot& slot, bool touch) {
        try {
            slot.batch.Make(m_batchRoom, touch);
        } catch (...) {
            // Made again by Fresh, which then throws.
        }
    }

    void ConvertSafely(Slot& slot) {
        if (m_failed.load(std::memory_order_relaxed)) return;
        try {
            if (!Convert(slot.batch, m_slots, slot.chunks)) m_failed = true;
        } catch (...) {
            m_failed = true;
        }
    }

    TQ_CString** const m_slots;
    const size_t m_batchRoom;
    std::vector<Slot> m_ring;
    uint64_t m_next = 0;  // the batch being filled
    std::atomic<bool> m_failed{false};
    // Last: it is gone, its tasks done, before what they use.
    tq::WorkStream m_stream;
};

// Steps over the strings exactly as the one-thread loader does, taking the
// same records, and posts them in batches.
bool Scan(Loader& loader, size_t batchBytes, int32_t count, const char* body, size_t length,
          const NextRecord& next) {
    Batch* batch = &loader.Fresh(0);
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
            loader.Post();
            batch = &loader.Fresh(i);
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
    loader.Post();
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
            loaded = Scan(loader, batchBytes, count, body, length, next);
        } catch (...) {
            loaded = false;
        }
        // Whatever was posted is done before the slots are used again.
        loaded = loader.Finish() && loaded;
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
