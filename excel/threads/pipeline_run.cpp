#include "excel/threads/pipeline_run.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "biff/le_reader.h"
#include "biff/record_reader.h"
#include "cfb/positional_read.h"
#include "excel/cells/cell_delivery.h"
#include "excel/threads/record_start.h"

namespace tq {

std::atomic<uint64_t> g_pipelineRuns{0}, g_pipelineStretches{0}, g_pipelineRedecoded{0};

namespace {

// No record gives more than one entry per this many bytes (a long MULRK
// comes near: 6 bytes an entry).
constexpr size_t kLeastBytesPerEntry = 6;

// The ramp: two stretches of each size from a sixteenth of the full one up,
// doubling; about two full stretches' bytes, enough for the replay to reach
// the first full stretch no sooner than a worker has it. Shorter full
// stretches (tests) have none.
constexpr int kRampHalvings = 4;
constexpr size_t kLeastRampedStretch = 64 * 1024;

std::vector<size_t> RampFor(size_t stretchBytes) {
    std::vector<size_t> ramp;
    if (stretchBytes < kLeastRampedStretch) return ramp;
    for (int h = kRampHalvings; h > 0; --h) ramp.insert(ramp.end(), 2, stretchBytes >> h);
    return ramp;
}

uint64_t Sum(const std::vector<size_t>& sizes) {
    uint64_t sum = 0;
    for (size_t n : sizes) sum += n;
    return sum;
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

PipelineRun::PipelineRun(TQ_ExcelFilter& filter, RecordReader& reader, const CellDecoder& decoder, uint64_t first,
                         uint64_t limit, uint64_t streamSize, size_t stretchBytes, int slots)
    : m_filter(filter), m_reader(reader), m_stream(reader.Stream()),
      m_positional(PositionalReadOf(m_stream)), m_decoder(decoder), m_first(first),
      m_limit(limit), m_streamSize(streamSize), m_stretchBytes(stretchBytes), m_readBytes(stretchBytes + kOverlapBytes),
      m_ramp(RampFor(stretchBytes)), m_rampBytes(Sum(m_ramp)), m_count(CountStretches()),
      m_slots(static_cast<size_t>(slots)) {}

uint64_t PipelineRun::StartOf(int64_t index) const {
    const size_t ramped = std::min(static_cast<size_t>(index), m_ramp.size());
    uint64_t start = 0;
    for (size_t i = 0; i < ramped; ++i) start += m_ramp[i];
    return start + static_cast<uint64_t>(index - static_cast<int64_t>(ramped)) * m_stretchBytes;
}

size_t PipelineRun::SizeOf(int64_t index) const {
    return static_cast<size_t>(index) < m_ramp.size() ? m_ramp[static_cast<size_t>(index)] : m_stretchBytes;
}

int64_t PipelineRun::CountStretches() const {
    const uint64_t bytes = m_limit - m_first;
    if (bytes > m_rampBytes) {
        return static_cast<int64_t>(m_ramp.size() + (bytes - m_rampBytes + m_stretchBytes - 1) / m_stretchBytes);
    }
    int64_t count = 0;
    while (StartOf(count) < bytes) ++count;
    return count;
}

// Everything a stretch can need, reserved here: only the pages written
// count, and nothing grows (or lands in a worker's own heap) later.
bool PipelineRun::Allocate() {
    try {
        for (Stretch& s : m_slots) {
            s.bytes.reset(new char[m_readBytes]);
            s.entries.reserve(m_readBytes / kLeastBytesPerEntry + 1);
            s.text.reserve(m_stretchBytes);
        }
        m_threads.reserve(m_slots.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool PipelineRun::StartWorkers(int workers) {
    // The room is reserved: a thread that cannot start throws before
    // anything is added, and those started run on.
    try {
        for (int i = 0; i < workers && m_threads.size() < m_threads.capacity(); ++i) {
            m_threads.emplace_back([this] { Work(); });
        }
    } catch (...) {
    }
    return !m_threads.empty();
}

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
    s.base = m_first + StartOf(index);
    const size_t size = SizeOf(index);
    s.end = static_cast<size_t>(std::min<uint64_t>(size, m_limit - s.base));
    s.start = kNoStart;
    s.failed = false;
    s.entries.clear();
    s.text.clear();
    const ULONG want = static_cast<ULONG>(std::min<uint64_t>(size + kOverlapBytes, m_streamSize - s.base));
    // A slot's bytes are fresh memory: the first read into them would take
    // their page faults inside the lock that every worker's read waits for.
    // Touched here, beside the other workers, instead.
    if (want > s.touched) {
        std::memset(s.bytes.get() + s.touched, 0, want - s.touched);
        s.touched = want;
    }
    ULONG got = 0;
    if (!ReadStretch(s.base, s.bytes.get(), want, got)) {
        s.failed = true;
        return;
    }
    s.size = got;
    try {
        const size_t start = index == 0 ? 0 : FindRecordStart(s.bytes.get(), s.size, std::min(kOverlapBytes, s.end));
        if (start >= s.end || start >= s.size) return;
        s.start = start;
        s.next = m_decoder.Decode(s.bytes.get(), s.size, start, s.end, s.entries, s.text);
    } catch (...) {
        s.failed = true;
    }
}

// The compound-file stream and a deciphered image read at a position
// without moving their own, so the workers read side by side; any other
// stream has one position, which they take in turn.
bool PipelineRun::ReadStretch(uint64_t base, char* bytes, ULONG want, ULONG& got) {
    if (m_positional != nullptr) return m_positional->ReadAt(base, bytes, want, &got) == S_OK;
    std::lock_guard<std::mutex> hold(m_streamLock);
    LARGE_INTEGER to;
    to.QuadPart = static_cast<int64_t>(base);
    return m_stream->Seek(to, STREAM_SEEK_SET, nullptr) == S_OK && m_stream->Read(bytes, want, &got) == S_OK;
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

SheetPipeline::Outcome PipelineRun::Replay(int64_t& remaining, int& result, uint64_t& resumeAt) {
    uint64_t expected = m_first;  // where the sheet's next record starts
    for (int64_t index = 0; index < m_count; ++index) {
        Stretch& s = WaitFor(index);
        g_pipelineStretches.fetch_add(1, std::memory_order_relaxed);
        if (s.failed || expected < s.base || expected - s.base >= s.end) break;
        const size_t from = static_cast<size_t>(expected - s.base);
        if (s.start != from) {
            // The worker's guess was not where the records run: decode again
            // from where the previous stretch ended.
            g_pipelineRedecoded.fetch_add(1, std::memory_order_relaxed);
            s.entries.clear();
            s.text.clear();
            s.next = m_decoder.Decode(s.bytes.get(), s.size, from, s.end, s.entries, s.text);
        }
        SheetPipeline::Outcome outcome = SheetPipeline::kResume;
        if (!ReplayStretch(s, remaining, result, resumeAt, outcome)) return outcome;
        expected = s.base + s.next;
        Release(index);
    }
    resumeAt = expected;
    return SheetPipeline::kResume;
}

bool PipelineRun::ReplayStretch(Stretch& s, int64_t& remaining, int& result, uint64_t& resumeAt,
                                SheetPipeline::Outcome& outcome) {
    const char* const bytes = s.bytes.get();
    size_t at = 0;
    const CellPath::End end = CellPath::Deliver(m_filter, m_decoder, bytes, s.entries, s.text.data(), at, remaining);
    if (end == CellPath::kDelivered) return true;
    const size_t body = s.entries.BodyAt(at);
    if (end == CellPath::kLoopsRecord) {
        resumeAt = s.base + body - kRecordHeaderBytes;
        outcome = SheetPipeline::kResume;
        return false;
    }
    // The import ends after the record that failed it or delivered its last cell.
    if (end == CellPath::kFailed) result = 0;
    resumeAt = s.base + body + LoadU16(bytes + body - 2);
    outcome = SheetPipeline::kFinished;
    return false;
}

}  // namespace tq
