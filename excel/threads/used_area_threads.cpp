// The used-area walk over a large sheet on worker threads. The sheet's
// records are cut into several parts a thread; each part is
// walked from a guessed record start, read piece by piece at its position.
// The guesses are checked in stream order against where the part before
// ended: a part that began elsewhere is walked again from the right place on
// the calling thread, so the result is the one-thread walk's.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "biff/biff_ids.h"
#include "excel/threads/import_threads.h"
#include "biff/record_reader.h"
#include "excel/threads/record_start.h"
#include "excel/sheet/used_area.h"
#include "cfb/positional_read.h"
#include "excel/threads/work_pool.h"

namespace tq {

namespace {

constexpr size_t kPieceBytes = 256 * 1024;
// A record that starts inside a piece ends at most this far past it.
constexpr size_t kOverlapBytes = 4 + TQ_ExcelFilter::kMaxRecordBody;
constexpr size_t kBufferBytes = kPieceBytes + kOverlapBytes;
constexpr uint64_t kMinSheetBytes = 1024 * 1024;
constexpr int kMaxWorkers = 6;
constexpr uint64_t kPartsPerThread = 4;
constexpr uint64_t kLeastPartBytes = 2 * kPieceBytes;

// One part of the sheet: [begin, end) of the stream, walked from `start`.
struct Part {
    uint64_t begin = 0, end = 0;
    uint64_t start = 0;  // where the walk began (a guess, but for the first part)
    uint64_t next = 0;   // the first record at or past `end`, or the stop
    bool stopped = false;  // the walk met a record that is not the cell table's
    bool failed = false;   // no guess, or a read that did not come back whole
    UsedAreaCollector found;
    explicit Part(bool biff8) : found(biff8) {}
};

class PartWalker {
public:
    // Reads into `bytes`, kBufferBytes of them.
    PartWalker(const PositionalRead& stream, uint64_t streamSize, char* bytes)
        : m_stream(stream), m_streamSize(streamSize), m_bytes(bytes) {}

    // Walks `part` from `from`: a record start, or with `guess` a place from
    // which one is searched for.
    void Walk(Part& part, uint64_t from, bool guess) {
        part.found = UsedAreaCollector(part.found.Biff8());
        part.stopped = part.failed = false;
        part.start = part.next = from;
        if (from >= part.end) return;
        uint64_t at = from;
        size_t size = 0;
        if (!Read(at, size)) return Fail(part);
        if (guess) {
            const size_t found = FindRecordStart(m_bytes, size, std::min(kOverlapBytes, size));
            if (found >= size) return Fail(part);
            at += found;
            part.start = at;
            if (!Read(at, size)) return Fail(part);
        }
        for (;;) {
            const size_t pieceEnd = static_cast<size_t>(std::min<uint64_t>(kPieceBytes, part.end - at));
            bool stopped = false;
            at += WalkPiece(part.found, size, pieceEnd, stopped);
            part.next = at;
            if (stopped) {
                part.stopped = true;
                return;
            }
            if (at >= part.end) return;
            if (!Read(at, size)) return Fail(part);
        }
    }

private:
    static void Fail(Part& part) { part.failed = true; }

    // The pieces overlap by the longest record, so only the stream's end
    // cuts a record that starts inside one.
    size_t WalkPiece(UsedAreaCollector& found, size_t size, size_t pieceEnd, bool& stopped) const {
        const size_t at = AddCellTable(m_bytes, size, pieceEnd, found);
        stopped = at < pieceEnd;
        return at;
    }

    bool Read(uint64_t at, size_t& size) {
        const ULONG want = static_cast<ULONG>(std::min<uint64_t>(kPieceBytes + kOverlapBytes, m_streamSize - at));
        ULONG got = 0;
        if (m_stream.ReadAt(at, m_bytes, want, &got) != S_OK || got != want) return false;
        size = got;
        return true;
    }

    const PositionalRead& m_stream;
    const uint64_t m_streamSize;
    char* const m_bytes;
};

// The read buffers of a walk, one for each thread that may walk at once,
// made on the calling thread: a pool thread that allocated its own would
// keep the memory in an arena of its own after the walk (1.5 MiB more at the
// peak of a whole import).
class BufferBank {
public:
    bool Make(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            m_owned.emplace_back(new (std::nothrow) char[kBufferBytes]);
            if (!m_owned.back()) return false;
            m_free.push_back(m_owned.back().get());
        }
        return true;
    }
    // Null only if more threads walk at once than there are buffers.
    char* Take() {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_free.empty()) return nullptr;
        char* bytes = m_free.back();
        m_free.pop_back();
        return bytes;
    }
    void Give(char* bytes) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_free.push_back(bytes);
    }

private:
    std::vector<std::unique_ptr<char[]>> m_owned;
    std::vector<char*> m_free;
    std::mutex m_lock;
};

bool StreamSize(IStream* stream, uint64_t& size) {
    STATSTG stat{};
    if (stream->Stat(&stat, STATFLAG_NONAME) != S_OK) return false;
    size = stat.cbSize.QuadPart;
    return true;
}

// Each part walked by whichever thread claims it, with a buffer of its own.
void WalkParts(const PositionalRead& stream, uint64_t streamSize, std::vector<Part>& parts, int helpers,
               BufferBank& bank) {
    RunTasks(parts.size(), helpers, [&](size_t i) {
        char* bytes = bank.Take();
        if (bytes == nullptr) {
            parts[i].failed = true;  // walked again on the calling thread
            return;
        }
        PartWalker(stream, streamSize, bytes).Walk(parts[i], parts[i].begin, i != 0);
        bank.Give(bytes);
    });
}

}  // namespace

bool MeasureSheetOnThreads(RecordReader& reader, uint64_t first, uint64_t limit, bool biff8, SheetMeasure& out) {
    const int workers = ImportWorkers(kMaxWorkers);
    if (workers == 0) return false;
    // The parts are read side by side, by streams that read at a position
    // without moving their own.
    const auto* stream = PositionalReadOf(reader.Stream());
    uint64_t streamSize = 0;
    if (stream == nullptr || !StreamSize(reader.Stream(), streamSize)) return false;
    limit = std::min(limit, streamSize);
    if (limit <= first || limit - first < kMinSheetBytes) return false;

    BufferBank bank;
    std::vector<Part> parts;
    try {
        if (!bank.Make(static_cast<size_t>(workers) + 1)) return false;
        // Several parts a thread, so that one that starts late, or not at
        // all, leaves little for the others to wait for.
        const uint64_t count = (static_cast<uint64_t>(workers) + 1) * kPartsPerThread;
        const uint64_t each = std::max<uint64_t>((limit - first + count - 1) / count, kLeastPartBytes);
        for (uint64_t begin = first; begin < limit; begin += each) {
            parts.emplace_back(biff8);
            parts.back().begin = begin;
            parts.back().end = std::min(limit, begin + each);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    WalkParts(*stream, streamSize, parts, workers, bank);
    PartWalker own(*stream, streamSize, bank.Take());

    // In stream order: each part must begin where the one before ended.
    UsedAreaCollector found(biff8);
    uint64_t at = first;
    for (Part& part : parts) {
        if (part.failed || part.start != at) own.Walk(part, at, false);
        if (part.failed) break;
        found.Merge(part.found);
        at = part.next;
        if (part.stopped) break;
    }
    // The sheet's end (or whatever stopped a part) is the one-thread walk's.
    if (reader.Seek(at) != S_OK) return false;
    out = MeasureSheet(reader, found);
    return true;
}

}  // namespace tq
