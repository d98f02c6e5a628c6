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

// What the threads of one ReadAndDecipher share.
class Pipeline {
public:
    Pipeline(const PositionalRead& stream, const FileCipher& cipher, uint8_t* image, size_t size, uint64_t piece)
        : m_stream(stream), m_cipher(cipher), m_image(image), m_size(size), m_piece(piece),
          m_pieces(static_cast<size_t>((size + piece - 1) / piece)), m_state(new std::atomic<int>[m_pieces]) {
        for (size_t k = 0; k < m_pieces; ++k) m_state[k].store(0, std::memory_order_relaxed);
        // Every stretch but the last is kDecipherStretchBytes or longer.
        m_starts.resize(size / kDecipherStretchBytes + 2);
    }

    // A worker: reads pieces while there are unclaimed ones, then deciphers
    // stretches as the walk marks them out.
    void Work() {
        try {
            for (size_t k; (k = m_readClaim.fetch_add(1)) < m_pieces;) ReadPiece(k);
            Decipher();
        } catch (...) {
            Fail();
        }
    }

    // The calling thread: walks the headers behind the readers, then
    // deciphers beside the workers.
    void Walk(uint64_t firstRecord) {
        try {
            size_t marked = 0;
            uint64_t pos = firstRecord, boundary = firstRecord;
            while (pos + 4 <= m_size) {
                if (!Readable(pos) || !Readable(pos + 3)) return Fail();
                if (pos >= boundary) {
                    Mark(marked++, pos);
                    boundary = pos + kDecipherStretchBytes;
                }
                pos += 4 + LE16(m_image + pos + 2);
            }
            // The last stretch may end in a body cut off by the stream's end.
            for (size_t k = 0; k < m_pieces; ++k)
                if (!Readable(k * m_piece)) return Fail();
            if (marked > 0) Mark(marked, std::min<uint64_t>(pos, m_size));
            Finish();
            Decipher();
        } catch (...) {
            Fail();
        }
    }

    bool Failed() const { return m_failed.load(); }

private:
    void ReadPiece(size_t k) {
        const uint64_t at = uint64_t{k} * m_piece;
        const ULONG want = static_cast<ULONG>(std::min<uint64_t>(m_piece, m_size - at));
        ULONG got = 0;
        const bool read = m_stream.ReadAt(at, m_image + at, want, &got) == S_OK && got == want;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_state[k].store(read ? 1 : -1, std::memory_order_release);
        }
        m_changed.notify_all();
    }

    // Waits for the piece holding `pos`; false when it cannot be read.
    bool Readable(uint64_t pos) {
        std::atomic<int>& state = m_state[static_cast<size_t>(pos / m_piece)];
        if (state.load(std::memory_order_acquire) == 0) {
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait(hold, [&] { return state.load(std::memory_order_acquire) != 0 || m_failed.load(); });
        }
        return state.load(std::memory_order_acquire) == 1;
    }

    void Mark(size_t index, uint64_t start) {
        m_starts[index] = start;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_marked.store(index + 1, std::memory_order_release);
        }
        m_changed.notify_all();
    }

    void Finish() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_walked = true;
        }
        m_changed.notify_all();
    }

    void Fail() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_failed.store(true);
            m_walked = true;
        }
        m_changed.notify_all();
    }

    // Stretch j is [starts[j], starts[j + 1]), there once j + 2 starts are.
    void Decipher() {
        for (;;) {
            const size_t j = m_decipherClaim.fetch_add(1);
            if (m_marked.load(std::memory_order_acquire) < j + 2) {
                std::unique_lock<std::mutex> hold(m_lock);
                m_changed.wait(hold, [&] { return m_marked.load(std::memory_order_acquire) >= j + 2 || m_walked; });
            }
            if (m_failed.load() || m_marked.load(std::memory_order_acquire) < j + 2) return;
            if (!DecipherRecords(m_cipher, m_image, m_size, m_starts[j], m_starts[j + 1])) return Fail();
        }
    }

    const PositionalRead& m_stream;
    const FileCipher& m_cipher;
    uint8_t* const m_image;
    const size_t m_size;
    const uint64_t m_piece;
    const size_t m_pieces;
    std::unique_ptr<std::atomic<int>[]> m_state;  // per piece: 0 unread, 1 read, -1 failed
    std::vector<uint64_t> m_starts;
    std::atomic<size_t> m_readClaim{0};
    std::atomic<size_t> m_decipherClaim{0};
    std::atomic<size_t> m_marked{0};  // m_starts[0, m_marked) are set
    std::atomic<bool> m_failed{false};
    bool m_walked = false;  // under m_lock
    std::mutex m_lock;
    std::condition_variable m_changed;
};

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

bool ReadAndDecipher(const PositionalRead& stream, const FileCipher& cipher, uint8_t* image, size_t size,
                     uint64_t firstRecord, int workers) {
    if (workers <= 0 || size == 0) return false;
    const uint64_t piece = std::clamp<uint64_t>(size / (4 * (uint64_t(workers) + 1)), kLeastReadPiece, kMostReadPiece);
    Pipeline pipeline(stream, cipher, image, size, piece);
    std::vector<std::thread> started;
    try {
        for (int i = 0; i < workers; ++i) started.emplace_back([&] { pipeline.Work(); });
    } catch (...) {
        // Those that started read and decipher it all.
    }
    if (started.empty()) return false;
    pipeline.Walk(firstRecord);
    for (std::thread& t : started) t.join();
    return !pipeline.Failed();
}

}  // namespace tq
