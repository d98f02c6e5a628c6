#include "excel/sheet_pipeline.h"

#include <algorithm>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "excel/cell_path.h"
#include "excel/cell_records.h"
#include "excel/le_reader.h"
#include "excel/record_reader.h"
#include "excel/sheet_segment.h"
#include "excel/utf8_text.h"

namespace tq {

namespace {

// A whole number of the compound-file stream's reads, so that each goes
// straight into the stretch.
constexpr size_t kStretchBytes = 256 * 1024;
// A record that starts inside a stretch ends at most this far past it
// (longer bodies are passed over, which the record loop does itself).
constexpr size_t kOverlapBytes = 4 + TQ_ExcelFilter::kMaxRecordBody;
// Below this the threads cost more than they save.
constexpr uint64_t kMinSheetBytes = 4 * kStretchBytes;
constexpr size_t kLeastStretchBytes = 64;
// No record gives more than one entry per this many bytes (a long MULRK
// comes near: 6 bytes an entry).
constexpr size_t kLeastBytesPerEntry = 6;

std::atomic<size_t> g_stretchBytes{kStretchBytes};
std::atomic<uint64_t> g_minSheetBytes{kMinSheetBytes};
std::atomic<uint64_t> g_runs{0}, g_stretches{0}, g_redecoded{0};
constexpr int kMaxWorkers = 6;
constexpr int32_t kMaxThreadSetting = 64;
// The XFs classified up front for the workers; a workbook with more is
// imported on the calling thread (Excel itself stops at about 4,000).
constexpr int32_t kMaxXFs = 4096;
constexpr size_t kNoStart = ~size_t{0};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

struct Stretch {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;        // bytes read
    uint64_t base = 0;      // stream position of bytes[0]
    size_t end = 0;         // records whose header starts before this belong here
    size_t start = kNoStart;  // where decoding began
    size_t next = 0;        // the first record at or past `end`, or the stop
    bool failed = false;    // not read or not decoded: left to the record loop
    std::vector<SheetEntry> entries;
    StretchText text;
    std::atomic<int64_t> ready{-1};  // the stretch whose results these are
};

int WorkerCount() {
    const int32_t setting = std::min(TQ_ExcelFilter::ImportThreads(), kMaxThreadSetting);
    if (setting == 1) return 0;
    if (setting > 1) return setting - 1;
    const unsigned processors = std::thread::hardware_concurrency();
    return processors < 2 ? 0 : std::min(static_cast<int>(processors) - 1, kMaxWorkers);
}

}  // namespace

// The shared state of one sheet's import: the stretches in flight, the
// workers, and the replay on the calling thread.
class PipelineRun {
public:
    PipelineRun(TQ_ExcelFilter& filter, RecordReader& reader, IStream* stream, SegmentDecoder decoder, uint64_t first, uint64_t limit,
                uint64_t streamSize, size_t stretchBytes, int slots)
        : m_filter(filter), m_reader(reader), m_stream(stream), m_decoder(std::move(decoder)), m_first(first), m_limit(limit),
          m_streamSize(streamSize), m_stretchBytes(stretchBytes), m_readBytes(stretchBytes + kOverlapBytes),
          m_count(static_cast<int64_t>((limit - first + stretchBytes - 1) / stretchBytes)),
          m_slots(static_cast<size_t>(slots)) {}

    ~PipelineRun() { StopWorkers(); }

    // Everything a stretch can need, reserved here: only the pages written
    // count, and nothing grows (or lands in a worker's own heap) later.
    bool Allocate() {
        try {
            for (Stretch& s : m_slots) {
                s.bytes.reset(new char[m_readBytes]);
                s.entries.reserve(m_readBytes / kLeastBytesPerEntry + 1);
                s.text.reserve(m_stretchBytes);
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // False when no worker could be started.
    bool StartWorkers(int workers) {
        try {
            for (int i = 0; i < workers; ++i) m_threads.emplace_back([this] { Work(); });
        } catch (...) {
        }
        return !m_threads.empty();
    }

    // The replay; `resumeAt` is where the record loop reads on (kResume) or
    // stands after the last record taken (kFinished).
    SheetPipeline::Outcome Replay(int64_t total, int64_t& delivered, int& result, uint64_t& resumeAt);
    void StopWorkers();

private:
    void Work();
    void Fill(Stretch& s, int64_t index);
    Stretch& WaitFor(int64_t index);
    void Release(int64_t index);
    // Replays one stretch's entries: true when the sheet goes on in the next.
    bool ReplayStretch(Stretch& s, int64_t total, int64_t& delivered, int& result, uint64_t& resumeAt,
                       SheetPipeline::Outcome& outcome);

    TQ_ExcelFilter& m_filter;
    RecordReader& m_reader;  // idle while the workers run
    IStream* m_stream;
    const SegmentDecoder m_decoder;
    const uint64_t m_first;
    const uint64_t m_limit;
    const uint64_t m_streamSize;
    const size_t m_stretchBytes;
    const size_t m_readBytes;
    const int64_t m_count;
    std::vector<Stretch> m_slots;
    std::vector<std::thread> m_threads;

    std::mutex m_lock;                 // guards the three below
    std::condition_variable m_room;    // workers wait for a free stretch
    std::condition_variable m_done;    // the calling thread waits for a result
    int64_t m_nextClaim = 0;
    int64_t m_consumed = 0;
    bool m_stop = false;
    std::mutex m_streamLock;           // the stream has one position
};

void PipelineRun::Work() {
    const int64_t slots = static_cast<int64_t>(m_slots.size());
    for (;;) {
        int64_t index = 0;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_room.wait(hold, [&] { return m_stop || m_nextClaim >= m_count || m_nextClaim < m_consumed + slots; });
            if (m_stop || m_nextClaim >= m_count) return;
            index = m_nextClaim++;
        }
        Stretch& s = m_slots[static_cast<size_t>(index % slots)];
        Fill(s, index);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            s.ready.store(index, std::memory_order_release);
        }
        m_done.notify_all();
    }
}

void PipelineRun::Fill(Stretch& s, int64_t index) {
    s.base = m_first + static_cast<uint64_t>(index) * m_stretchBytes;
    s.end = static_cast<size_t>(std::min<uint64_t>(m_stretchBytes, m_limit - s.base));
    s.start = kNoStart;
    s.failed = false;
    s.entries.clear();
    s.text.clear();
    const ULONG want = static_cast<ULONG>(std::min<uint64_t>(m_readBytes, m_streamSize - s.base));
    ULONG got = 0;
    {
        std::lock_guard<std::mutex> hold(m_streamLock);
        LARGE_INTEGER to;
        to.QuadPart = static_cast<int64_t>(s.base);
        if (m_stream->Seek(to, STREAM_SEEK_SET, nullptr) != S_OK || m_stream->Read(s.bytes.get(), want, &got) != S_OK) {
            s.failed = true;
            return;
        }
    }
    s.size = got;
    try {
        const size_t start = index == 0 ? 0 : SegmentDecoder::FindRecordStart(s.bytes.get(), s.size,
                                                                                 std::min(kOverlapBytes, s.end));
        if (start >= s.end || start >= s.size) return;
        s.start = start;
        s.next = m_decoder.Decode(s.bytes.get(), s.size, start, s.end, s.entries, s.text);
    } catch (...) {
        s.failed = true;
    }
}

Stretch& PipelineRun::WaitFor(int64_t index) {
    Stretch& s = m_slots[static_cast<size_t>(index % static_cast<int64_t>(m_slots.size()))];
    for (int spin = 0; spin < 4096; ++spin) {
        if (s.ready.load(std::memory_order_acquire) == index) return s;
        CpuRelax();
    }
    std::unique_lock<std::mutex> hold(m_lock);
    m_done.wait(hold, [&] { return s.ready.load(std::memory_order_acquire) == index; });
    return s;
}

void PipelineRun::Release(int64_t index) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_consumed = index + 1;
    }
    m_room.notify_one();
}

void PipelineRun::StopWorkers() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_room.notify_all();
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
}

SheetPipeline::Outcome PipelineRun::Replay(int64_t total, int64_t& delivered, int& result, uint64_t& resumeAt) {
    uint64_t expected = m_first;  // where the sheet's next record starts
    for (int64_t index = 0; index < m_count; ++index) {
        Stretch& s = WaitFor(index);
        g_stretches.fetch_add(1, std::memory_order_relaxed);
        if (s.failed || expected < s.base || expected - s.base >= s.end) break;
        const size_t from = static_cast<size_t>(expected - s.base);
        if (s.start != from) {
            // The worker's guess was not where the records run: decode again
            // from where the previous stretch ended.
            g_redecoded.fetch_add(1, std::memory_order_relaxed);
            s.entries.clear();
            s.text.clear();
            s.next = m_decoder.Decode(s.bytes.get(), s.size, from, s.end, s.entries, s.text);
        }
        SheetPipeline::Outcome outcome = SheetPipeline::kResume;
        if (!ReplayStretch(s, total, delivered, result, resumeAt, outcome)) return outcome;
        expected = s.base + s.next;
        Release(index);
    }
    resumeAt = expected;
    return SheetPipeline::kResume;
}

bool PipelineRun::ReplayStretch(Stretch& s, int64_t total, int64_t& delivered, int& result, uint64_t& resumeAt,
                                SheetPipeline::Outcome& outcome) {
    char* const bytes = s.bytes.get();
    const size_t n = s.entries.size();
    const SheetEntry* const entries = s.entries.data();
    for (size_t i = 0; i < n; ++i) {
        // The entries were written on another core: ask for them ahead.
        __builtin_prefetch(entries + std::min(i + 12, n - 1));
        const SheetEntry& e = entries[i];
        int32_t taken = 0;
        int status = -1;
        if (e.kind == SheetEntry::kArrayHead) {
            status = SheetPipeline::ReplayArray(m_filter, e, entries + i + 1, taken, result);
            i += e.locale;
        } else if (e.kind != SheetEntry::kStop) {
            status = SheetPipeline::ReplayEntry(m_filter, m_reader, e, bytes, s.text.data(), taken, result);
        }
        if (status < 0) {
            resumeAt = s.base + e.offset;
            outcome = SheetPipeline::kResume;
            return false;
        }
        if (status == 0 || (delivered += taken) >= total) {
            if (status == 0) result = 0;
            resumeAt = s.base + e.offset + 4 + LoadU16(bytes + e.offset + 2);
            outcome = SheetPipeline::kFinished;
            return false;
        }
    }
    return true;
}

int SheetPipeline::ReplayArray(TQ_ExcelFilter& f, const SheetEntry& head, const SheetEntry* cells, int32_t& taken,
                               int& result) {
    f.m_bPendingString = 0;
    int status = 0;
    // As ProcessXLArray: a host that throws fails the record.
    try {
        status = f.DeliverArrayCells(head.row, head.col, static_cast<int32_t>(head.locale), [cells](int32_t i) {
            const SheetEntry& c = cells[i];
            return ArrayCell{c.value, static_cast<CellDataType>(c.type), c.decimals, c.row != 0, c.locale};
        }, taken);
    } catch (...) {
        status = 0;
    }
    if (status) result = status;
    return status ? 1 : 0;
}

int SheetPipeline::ReplayEntry(TQ_ExcelFilter& f, RecordReader& reader, const SheetEntry& e, char* bytes,
                               const char* text, int32_t& taken, int& result) {
    using namespace rid;
    if (e.kind == SheetEntry::kNumber) {
        f.m_bPendingString = 0;
        f.StepCursor();
        if (!InRectangle(f.m_rcSelection, e.row, e.col)) return 1;
        return f.DeliverNumber(e.row, e.col, e.value, static_cast<CellDataType>(e.type), e.decimals, e.locale,
                               taken) == 1 ? 1 : 0;
    }
    if (e.kind == SheetEntry::kText) {
        f.m_bPendingString = 0;
        f.StepCursor();
        if (!InRectangle(f.m_rcSelection, e.row, e.col)) return 1;
        int32_t size = 0;
        char* buffer = f.UsableTransferBuffer(size);
        if (!buffer) return 0;
        const size_t cap = static_cast<size_t>(size) - 1;
        const char* from = text + e.locale;
        const size_t whole = static_cast<size_t>(e.textLength);
        const size_t n = e.type ? Utf8Prefix(from, whole, cap) : std::min(whole, cap);
        if (n) std::memcpy(buffer, from, n);  // an empty stretch text has no bytes at all
        buffer[n] = '\0';
        return f.DeliverText(e.row, e.col, n, taken) == 1 ? 1 : 0;
    }
    const unsigned short id = e.row, length = e.col;
    char* body = bytes + e.offset + 4;
    if ((id == kLabelSst || id == kLabel || id == kRString) && length >= 4) {
        return f.DecodeLabelCell(id, body, length, taken) == 1 ? 1 : 0;
    }
    if (id == kString && f.m_bPendingString) {
        // A formula's text that goes on in CONTINUE records is the loop's to
        // read; a whole one never touches the reader.
        if (!e.type) return -1;
        return f.DeliverFormulaString(&reader, body, length, taken) == 1 ? 1 : 0;
    }
    if (id == kMulRk) {
        const int status = f.ProcessXLArray(length / 6 - 1, body, taken);
        if (status) result = status;
        return status ? 1 : 0;
    }
    return f.DecodeCell(id, body, length, taken) == 1 ? 1 : 0;
}

PipelineCounts PipelineCountsSoFar() {
    return PipelineCounts{g_runs.load(std::memory_order_relaxed), g_stretches.load(std::memory_order_relaxed),
                          g_redecoded.load(std::memory_order_relaxed)};
}

void SetPipelineTuning(size_t stretchBytes, uint64_t minSheetBytes) {
    g_stretchBytes.store(stretchBytes == 0 ? kStretchBytes : std::max(stretchBytes, kLeastStretchBytes),
                         std::memory_order_relaxed);
    g_minSheetBytes.store(minSheetBytes == 0 ? kMinSheetBytes : minSheetBytes, std::memory_order_relaxed);
}

SheetPipeline::Outcome SheetPipeline::Run(TQ_ExcelFilter& filter, RecordReader& reader, int64_t total,
                                          int64_t& delivered, int& result) {
    const int workers = WorkerCount();
    uint64_t first = 0;
    IStream* stream = reader.Stream();
    if (workers == 0 || !reader.Position(first)) return kNotRun;
    STATSTG stat{};
    if (stream->Stat(&stat, STATFLAG_NONAME) != S_OK) return kNotRun;
    const uint64_t streamSize = stat.cbSize.QuadPart;
    // The sheet ends at the next sheet's BOF, if the directory knows one.
    uint64_t limit = streamSize;
    for (int32_t i = 0; i < filter.m_dwaSheetOffsets.GetSize(); ++i) {
        const uint64_t offset = filter.m_dwaSheetOffsets.GetAt(i);
        if (offset > first && offset < limit) limit = offset;
    }
    if (limit <= first || limit - first < g_minSheetBytes.load(std::memory_order_relaxed)) return kNotRun;

    const int32_t xfCount = filter.m_aXFFormats.GetSize();
    if (xfCount > kMaxXFs) return kNotRun;
    std::vector<XFFacts> classes;
    try {
        classes.reserve(static_cast<size_t>(xfCount));
        for (int32_t x = 0; x < xfCount; ++x) {
            const auto& c = filter.CachedXF(static_cast<unsigned short>(x));
            classes.push_back(XFFacts{c.type, c.localeId, c.decimals, c.hasLocale});
        }
        const auto& u = filter.CachedXF(static_cast<unsigned short>(xfCount));
        SegmentDecoder decoder(std::move(classes), XFFacts{u.type, u.localeId, u.decimals, u.hasLocale},
                               filter.m_lUserLocale, filter.m_saSharedStrings, filter.m_bBiff8Stream != 0);
        PipelineRun run(filter, reader, stream, std::move(decoder), first, limit, streamSize,
                        g_stretchBytes.load(std::memory_order_relaxed), workers + 3);
        if (!run.Allocate() || !run.StartWorkers(workers)) return kNotRun;
        g_runs.fetch_add(1, std::memory_order_relaxed);
        uint64_t at = 0;
        const Outcome outcome = run.Replay(total, delivered, result, at);
        // The workers share the stream: none may read while it is moved.
        run.StopWorkers();
        const HRESULT hr = reader.Seek(at);
        if (hr != S_OK) {
            TQ_ExcelFilter::s_hrLastErrorState = hr;
            result = 0;
            return kFinished;
        }
        return outcome;
    } catch (const std::bad_alloc&) {
        return kNotRun;
    }
}

}  // namespace tq
