#include "excel/encryption/image_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "biff/biff_ids.h"

namespace tq {

namespace {

// Pieces of 64 KiB to 1 MiB, about four for each thread. A piece is longer
// than any record body, so every piece a stretch touches holds the start of
// one of its records or of the record after it.
constexpr uint64_t kLeastReadPiece = 64 * 1024;
constexpr uint64_t kMostReadPiece = 1024 * 1024;

// How many bytes at the start of a record's body stay in clear.
inline size_t ClearBytes(uint16_t id, size_t length) {
    switch (id) {
        case kRecBOF:
        case kRecFilePass:
        case kRecInterfaceHdr:
        case kRecFileLock:
        case kRecUsrExcl:
        case kRecRRDInfo:
        case kRecRRDHead:
            return length;
        case kRecBoundSheet:
            return std::min<size_t>(4, length);
        default:
            return 0;
    }
}

inline uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// RC4 deciphers the whole range in one sweep of the key stream; the headers
// and clear bodies, kept aside first, are put back after it.
bool DecipherRecords(const FileCipher& cipher, uint8_t* image, size_t size, uint64_t from, uint64_t to) {
    const size_t end = static_cast<size_t>(std::min<uint64_t>(to, size));
    if (from >= end) return true;
    if (cipher.Scheme() == tqCipherXor) {
        for (uint64_t pos = from; pos < end;) {
            const uint16_t id = LE16(image + pos);
            const uint16_t length = LE16(image + pos + 2);
            const uint64_t start = pos + 4 + ClearBytes(id, length);
            const uint64_t stop = std::min<uint64_t>(pos + 4 + length, end);
            if (start < stop) cipher.Deobfuscate(start, image + start, static_cast<size_t>(stop - start), length);
            pos += 4 + length;
        }
        return true;
    }
    // Each record's header as a word, and the rare clear bodies apart.
    std::vector<uint32_t> headers;
    headers.reserve((end - static_cast<size_t>(from)) / 8 + 1);
    std::vector<uint64_t> clearAt;
    std::vector<uint8_t> clearBytes;
    for (uint64_t pos = from; pos < end;) {
        uint32_t header;
        std::memcpy(&header, image + pos, 4);
        headers.push_back(header);
        const uint16_t length = LE16(image + pos + 2);
        const size_t clear = std::min<size_t>(ClearBytes(LE16(image + pos), length), end - pos - 4);
        if (clear > 0) {
            clearAt.push_back(pos + 4);
            clearAt.push_back(clear);
            clearBytes.insert(clearBytes.end(), image + pos + 4, image + pos + 4 + clear);
        }
        pos += 4 + length;
    }
    if (!cipher.Rc4At(from, image + from, end - static_cast<size_t>(from))) return false;
    uint64_t pos = from;
    for (const uint32_t header : headers) {
        std::memcpy(image + pos, &header, 4);
        pos += 4 + LE16(image + pos + 2);
    }
    size_t offset = 0;
    for (size_t i = 0; i < clearAt.size(); i += 2) {
        std::memcpy(image + clearAt[i], clearBytes.data() + offset, clearAt[i + 1]);
        offset += clearAt[i + 1];
    }
    return true;
}

ImagePipeline::ImagePipeline(const FileCipher& cipher, uint8_t* image, size_t size, uint64_t firstRecord)
    : m_cipher(cipher), m_image(image), m_size(size), m_firstRecord(firstRecord) {
    m_front.store(std::min<uint64_t>(firstRecord, size), std::memory_order_relaxed);
}

ImagePipeline::~ImagePipeline() { Stop(); }

bool ImagePipeline::Start(const PositionalRead& stream, int workers, int readers) {
    if (workers <= 0 || m_size == 0 || !m_threads.empty()) return false;
    readers = std::clamp(readers, 1, workers);
    m_piece = std::clamp<uint64_t>(m_size / (4 * uint64_t(readers)), kLeastReadPiece, kMostReadPiece);
    m_pieces = static_cast<size_t>((m_size + m_piece - 1) / m_piece);
    m_read.reset(new std::atomic<int>[m_pieces]);
    for (size_t k = 0; k < m_pieces; ++k) m_read[k].store(0, std::memory_order_relaxed);
    // Every stretch but the last is kDecipherStretchBytes or longer.
    m_starts.resize(m_size / kDecipherStretchBytes + 2);
    m_done.assign(m_starts.size(), 0);
    // The first worker walks, the next readers - 1 read first, the rest
    // decipher from the start; all of them decipher at the end.
    try {
        for (int i = 0; i < workers; ++i) {
            if (i == 0) {
                m_threads.emplace_back([this] {
                    Walk();
                    Decipher();
                });
            } else if (i < readers) {
                m_threads.emplace_back([this, &stream] {
                    Read(stream);
                    Decipher();
                });
            } else {
                m_threads.emplace_back([this] { Decipher(); });
            }
        }
    } catch (...) {
        // Those that started do the work; without a walker there are none.
    }
    if (m_threads.empty()) return false;
    Read(stream);
    for (size_t k = 0; k < m_pieces; ++k) {
        if (!Readable(k * m_piece)) {
            Stop();
            return false;
        }
    }
    return true;
}

void ImagePipeline::Read(const PositionalRead& stream) {
    for (size_t k; !m_failed.load(std::memory_order_relaxed) && (k = m_readClaim.fetch_add(1)) < m_pieces;) {
        const uint64_t at = uint64_t{k} * m_piece;
        const ULONG want = static_cast<ULONG>(std::min<uint64_t>(m_piece, m_size - at));
        ULONG got = 0;
        const bool read = stream.ReadAt(at, m_image + at, want, &got) == S_OK && got == want;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_read[k].store(read ? 1 : -1, std::memory_order_release);
        }
        m_pieceRead.notify_all();
    }
}

// Waits for the piece holding `pos`; false when it cannot be read.
bool ImagePipeline::Readable(uint64_t pos) {
    std::atomic<int>& state = m_read[static_cast<size_t>(pos / m_piece)];
    if (state.load(std::memory_order_acquire) == 0) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_pieceRead.wait(hold, [&] { return state.load(std::memory_order_acquire) != 0 || m_failed.load(); });
    }
    return state.load(std::memory_order_acquire) == 1;
}

void ImagePipeline::Walk() {
    try {
        size_t marked = 0;
        uint64_t pos = m_firstRecord, boundary = m_firstRecord;
        while (pos + 4 <= m_size) {
            if (!Readable(pos) || !Readable(pos + 3)) return Fail();
            if (pos >= boundary) {
                if (m_failed.load(std::memory_order_relaxed)) return;
                Mark(marked++, pos);
                boundary = pos + kDecipherStretchBytes;
            }
            pos += 4 + LE16(m_image + pos + 2);
        }
        // The last stretch may end in a body cut off by the stream's end.
        for (size_t k = 0; k < m_pieces; ++k)
            if (!Readable(k * m_piece)) return Fail();
        if (marked > 0) Mark(marked, std::min<uint64_t>(pos, m_size));
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_walked = true;
            Advance();
        }
        m_work.notify_all();
        m_advanced.notify_all();
    } catch (...) {
        Fail();
    }
}

void ImagePipeline::Mark(size_t index, uint64_t start) {
    m_starts[index] = start;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_marked.store(index + 1, std::memory_order_release);
    }
    if (index > 0) m_work.notify_one();
}

// Claims the next stretch marked out and not yet taken.
bool ImagePipeline::TakeStretch(size_t& j) {
    size_t next = m_claim.load(std::memory_order_relaxed);
    while (next + 2 <= m_marked.load(std::memory_order_acquire)) {
        if (m_claim.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) {
            j = next;
            return true;
        }
    }
    return false;
}

void ImagePipeline::Decipher() {
    for (;;) {
        size_t j = 0;
        if (m_failed.load(std::memory_order_relaxed)) return;
        if (TakeStretch(j)) {
            if (!DecipherStretch(j)) return Fail();
            continue;
        }
        std::unique_lock<std::mutex> hold(m_lock);
        m_work.wait(hold, [&] {
            return m_failed.load() || m_walked || m_claim.load() + 2 <= m_marked.load(std::memory_order_acquire);
        });
        if (m_walked && m_claim.load() + 2 > m_marked.load(std::memory_order_acquire)) return;
    }
}

bool ImagePipeline::DecipherStretch(size_t j) {
    bool done;
    try {
        done = DecipherRecords(m_cipher, m_image, m_size, m_starts[j], m_starts[j + 1]);
    } catch (...) {
        done = false;
    }
    if (!done) return false;
    uint64_t before, after;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_done[j] = 1;
        before = m_front.load(std::memory_order_relaxed);
        Advance();
        after = m_front.load(std::memory_order_relaxed);
    }
    if (after != before) m_advanced.notify_all();
    return true;
}

// Under m_lock: moves the front past the stretches done from the first on,
// to the end once the walk is over and all of them are.
void ImagePipeline::Advance() {
    const size_t marked = m_marked.load(std::memory_order_relaxed);
    while (m_leading + 2 <= marked && m_done[m_leading]) ++m_leading;
    uint64_t front = m_front.load(std::memory_order_relaxed);
    if (m_walked && m_leading + 2 > marked)
        front = m_size;
    else if (marked > 0)
        front = std::max<uint64_t>(front, m_starts[m_leading]);
    m_front.store(front, std::memory_order_release);
}

bool ImagePipeline::WaitFor(uint64_t end) {
    end = std::min<uint64_t>(end, m_size);
    for (;;) {
        if (end <= m_front.load(std::memory_order_acquire)) return true;
        if (m_failed.load()) return false;
        size_t j = 0;
        if (TakeStretch(j)) {
            if (!DecipherStretch(j)) {
                Fail();
                return false;
            }
            continue;
        }
        std::unique_lock<std::mutex> hold(m_lock);
        m_advanced.wait(hold, [&] {
            return end <= m_front.load(std::memory_order_acquire) || m_failed.load() ||
                   m_claim.load() + 2 <= m_marked.load(std::memory_order_acquire);
        });
    }
}

void ImagePipeline::Fail() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_failed.store(true);
    }
    m_pieceRead.notify_all();
    m_work.notify_all();
    m_advanced.notify_all();
}

void ImagePipeline::Stop() {
    if (m_threads.empty()) return;
    Fail();
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
}

bool ReadAndDecipher(const PositionalRead& stream, const FileCipher& cipher, uint8_t* image, size_t size,
                     uint64_t firstRecord, int workers) {
    if (workers <= 0 || size == 0) return false;
    ImagePipeline pipeline(cipher, image, size, firstRecord);
    return pipeline.Start(stream, workers, workers) && pipeline.Ready(0, size);
}

}  // namespace tq
