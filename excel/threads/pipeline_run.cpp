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
// the first full stretch no sooner than a pool thread has it. Shorter full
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

}  // namespace

PipelineRun::PipelineRun(TQ_ExcelFilter& filter, RecordReader& reader, const CellDecoder& decoder, uint64_t first,
                         uint64_t limit, uint64_t streamSize, size_t stretchBytes, int slots, int helpers)
    : m_filter(filter), m_stream(reader.Stream()),
      m_positional(PositionalReadOf(m_stream)), m_decoder(decoder), m_first(first),
      m_limit(limit), m_streamSize(streamSize), m_stretchBytes(stretchBytes), m_readBytes(stretchBytes + kOverlapBytes),
      m_ramp(RampFor(stretchBytes)), m_rampBytes(Sum(m_ramp)), m_count(CountStretches()),
      m_slots(static_cast<size_t>(slots)), m_tasks(helpers) {}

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
// count, and nothing grows (or lands in a pool thread's own heap) later.
bool PipelineRun::Allocate() {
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

bool PipelineRun::PostAhead(int64_t index) {
    const int64_t slots = static_cast<int64_t>(m_slots.size());
    while (m_posted < m_count && m_posted < index + slots) {
        const int64_t n = m_posted;
        Stretch& s = m_slots[static_cast<size_t>(n % slots)];
        try {
            m_tasks.Post([this, &s, n] {
                if (!m_stop.load(std::memory_order_relaxed)) Fill(s, n);
            });
        } catch (const std::bad_alloc&) {
            return false;
        }
        ++m_posted;
    }
    return true;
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
    // their page faults inside the lock that every task's read waits for.
    // Touched here, beside the other tasks, instead.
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
// without moving their own, so the tasks read side by side; any other
// stream has one position, which they take in turn.
bool PipelineRun::ReadStretch(uint64_t base, char* bytes, ULONG want, ULONG& got) {
    if (m_positional != nullptr) return m_positional->ReadAt(base, bytes, want, &got) == S_OK;
    std::lock_guard<std::mutex> hold(m_streamLock);
    LARGE_INTEGER to;
    to.QuadPart = static_cast<int64_t>(base);
    return m_stream->Seek(to, STREAM_SEEK_SET, nullptr) == S_OK && m_stream->Read(bytes, want, &got) == S_OK;
}

void PipelineRun::Stop() {
    m_stop.store(true, std::memory_order_relaxed);
    m_tasks.WaitAll();
}

SheetPipeline::Outcome PipelineRun::Replay(int64_t& remaining, int& result, uint64_t& resumeAt) {
    uint64_t expected = m_first;  // where the sheet's next record starts
    for (int64_t index = 0; index < m_count; ++index) {
        if (!PostAhead(index) && index == m_posted) break;
        // Runs the stretch here when no pool thread has taken it up yet.
        m_tasks.WaitFor(static_cast<uint64_t>(index), WorkStream::kEarlier);
        Stretch& s = m_slots[static_cast<size_t>(index % static_cast<int64_t>(m_slots.size()))];
        g_pipelineStretches.fetch_add(1, std::memory_order_relaxed);
        if (s.failed || expected < s.base || expected - s.base >= s.end) break;
        const size_t from = static_cast<size_t>(expected - s.base);
        if (s.start != from) {
            // The task's guess was not where the records run: decode again
            // from where the previous stretch ended.
            g_pipelineRedecoded.fetch_add(1, std::memory_order_relaxed);
            s.entries.clear();
            s.text.clear();
            s.next = m_decoder.Decode(s.bytes.get(), s.size, from, s.end, s.entries, s.text);
        }
        SheetPipeline::Outcome outcome = SheetPipeline::kResume;
        if (!ReplayStretch(s, remaining, result, resumeAt, outcome)) return outcome;
        expected = s.base + s.next;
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
