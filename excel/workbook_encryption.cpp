/*
 * Recognises an encrypted workbook stream, tries passwords on it and serves a deciphered copy from
 * memory. Probe walks the clear record headers to FILEPASS and keeps its parsed content, the
 * cipher and the position after it, where deciphering starts. OpenImage needs a Probe that opened;
 * its first success reads the whole raw stream and runs Decipher over it, and later calls share
 * that image. Decipher cuts the image into stretches that threads claim one by one. Headers are
 * not written, so a thread can walk records across a stretch border while others change bodies.
 */
#include "excel/workbook_encryption.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "excel/biff_ids.h"
#include "excel/image_stream.h"
#include "excel/import_threads.h"

namespace tq {

namespace {

constexpr uint16_t kRecUsrExcl = 0x0194;
constexpr uint16_t kRecFileLock = 0x0195;
constexpr uint16_t kRecRRDInfo = 0x0196;
constexpr uint16_t kRecRRDHead = 0x0138;

// Smaller images are deciphered on the calling thread alone.
constexpr size_t kLeastThreadedImage = 1024 * 1024;
std::atomic<size_t> g_leastThreadedImage{kLeastThreadedImage};
constexpr int kMostWorkers = 6;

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
        // The first four bytes hold the sheet's stream position, which the format leaves in clear.
        case kRecBoundSheet:
            return std::min<size_t>(4, length);
        default:
            return 0;
    }
}

inline uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool SeekSet(IStream* stream, uint64_t pos) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<int64_t>(pos);
    return SUCCEEDED(stream->Seek(to, STREAM_SEEK_SET, nullptr));
}

// The FILEPASS body of the workbook globals and the position past it:
// found by walking record headers from the stream's start to the globals'
// EOF. False when there is none, or the walk cannot reach one.
bool FindFilePass(IStream* stream, std::string& body, uint64_t& end) {
    // The caller has put the stream at 0. `pos` follows the read position: a record at 0 with a
    // 16-byte body takes it to 4 after the header and to 20 for the next one.
    uint64_t pos = 0;
    for (;;) {
        uint8_t head[4];
        ULONG got = 0;
        if (FAILED(stream->Read(head, 4, &got)) || got < 4) return false;
        const uint16_t id = LE16(head);
        const uint16_t length = LE16(head + 2);
        pos += 4;
        if (id == kRecFilePass) {
            body.resize(length);
            got = 0;
            // A body cut short keeps the bytes that arrived and still counts as found, so the
            // workbook is taken as encrypted and ParseFilePass judges the rest.
            if (length != 0 && (FAILED(stream->Read(&body[0], length, &got)) || got < length)) body.resize(got);
            end = pos + length;
            return true;
        }
        if (IsEOFRecord(id)) return false;
        pos += length;
        if (!SeekSet(stream, pos)) return false;
    }
}

// Deciphers the records of [a, b) of the image, walked from the record at
// `first` (the first that ends past a).
void DecipherStretch(const FileCipher& cipher, uint8_t* image, size_t size, uint64_t first, size_t a, size_t b,
                     uint8_t* keyStream) {
    const bool rc4 = cipher.Scheme() != tqCipherXor;
    if (rc4) {
        // `a` must lie on a cipher block boundary. The key byte for image offset x then sits at
        // keyStream[x - a], and clear bytes use up key bytes like the others.
        for (size_t block = a; block < b; block += kCipherBlock)
            cipher.BlockKeyStream(block / kCipherBlock, keyStream + (block - a));
    }
    uint64_t pos = first;
    while (pos < b && pos + 4 <= size) {
        const uint16_t id = LE16(image + pos);
        const uint16_t length = LE16(image + pos + 2);
        const uint64_t bodyStart = pos + 4;
        const uint64_t bodyEnd = std::min<uint64_t>(bodyStart + length, size);
        // Clipping to the body and to [a, b) gives a ciphered byte to one stretch: a body from
        // 1004 to 1104 with a border at 1024 is done as 1004 to 1024 by one and 1024 to 1104 by
        // the next.
        const uint64_t from = std::max<uint64_t>(bodyStart + ClearBytes(id, length), a);
        const uint64_t to = std::min<uint64_t>(bodyEnd, b);
        if (from < to) {
            uint8_t* data = image + from;
            const size_t n = static_cast<size_t>(to - from);
            if (rc4) {
                const uint8_t* key = keyStream + (from - a);
                for (size_t i = 0; i < n; ++i) data[i] ^= key[i];
            } else {
                // Takes the stream offset and the record's full length, not `n`, so that a record
                // cut by a border is treated like a whole one.
                cipher.Deobfuscate(from, data, n, length);
            }
        }
        pos = bodyStart + length;
    }
}

}  // namespace

// Null means no FILEPASS was found. Otherwise the state comes back even when the record is damaged
// or no password fits, and OpenImage then refuses with STG_E_ACCESSDENIED.
std::shared_ptr<WorkbookEncryption> WorkbookEncryption::Probe(IStream* stream, bool biff8, const char* password,
                                                              size_t passwordBytes) {
    std::string body;
    uint64_t end = 0;
    const bool found = SeekSet(stream, 0) && FindFilePass(stream, body, end);
    SeekSet(stream, 0);
    if (!found) return nullptr;

    std::shared_ptr<WorkbookEncryption> state(new WorkbookEncryption());
    state->m_firstRecord = end;
    if (ParseFilePass(body.data(), body.size(), biff8, state->m_info) == tqCipherDamaged) return state;

    char16_t units[kMaxRc4Password + 1];
    if (password != nullptr) {
        const size_t n = PasswordToUtf16(password, passwordBytes, units);
        // The length is checked before Open; a password that is too long counts as a wrong one,
        // and the default is tried next.
        state->m_opened = n <= kMaxRc4Password && state->m_cipher.Open(state->m_info, units, n);
    }
    if (!state->m_opened) {
        const size_t n = PasswordToUtf16(kDefaultFilePassword, std::strlen(kDefaultFilePassword), units);
        state->m_opened = state->m_cipher.Open(state->m_info, units, n);
        state->m_default = state->m_opened;
    }
    WipeSecret(units, sizeof units);
    return state;
}

IStream* WorkbookEncryption::OpenImage(IStream* raw, HRESULT& hr) {
    hr = S_OK;
    if (!m_opened) {
        hr = STG_E_ACCESSDENIED;
        return nullptr;
    }
    if (!m_imageMade && !MakeImage(raw, hr)) return nullptr;
    // The stream gets a bare pointer into m_image, so a share of its owner goes along. This object
    // must already be held by a shared_ptr, as Probe returns it.
    return new ImageStream(shared_from_this(), m_image.get(), m_imageSize, raw);
}

bool WorkbookEncryption::MakeImage(IStream* raw, HRESULT& hr) {
    STATSTG stat{};
    hr = raw->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return false;
    const uint64_t size = stat.cbSize.QuadPart;
    if (size > SIZE_MAX / 2) {
        hr = E_OUTOFMEMORY;
        return false;
    }
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[size != 0 ? size : 1]);
    if (!image) {
        hr = E_OUTOFMEMORY;
        return false;
    }
    if (!SeekSet(raw, 0)) {
        hr = STG_E_SEEKERROR;
        return false;
    }
    size_t done = 0;
    while (done < size) {
        // At most 16 MiB a request, so the count fits a ULONG: 40 MiB goes as 16, 16 and 8. A
        // short read ends the loop, and the image is as long as what arrived.
        const ULONG want = static_cast<ULONG>(std::min<uint64_t>(size - done, 1u << 24));
        ULONG got = 0;
        hr = raw->Read(image.get() + done, want, &got);
        if (FAILED(hr)) return false;
        done += got;
        if (got < want) break;
    }
    SeekSet(raw, 0);
    hr = S_OK;
    m_imageSize = done;
    if (!Decipher(m_cipher, image.get(), m_imageSize, m_firstRecord,
                  m_imageSize >= g_leastThreadedImage.load(std::memory_order_relaxed) ? ImportWorkers(kMostWorkers) : 0)) {
        hr = E_OUTOFMEMORY;
        return false;
    }
    // Kept only once deciphered; after a failure m_imageMade stays unset and the next OpenImage
    // reads the raw stream afresh.
    m_image = std::move(image);
    m_imageMade = true;
    return true;
}

void SetDecipherTuning(size_t leastThreadedBytes) {
    g_leastThreadedImage.store(leastThreadedBytes == 0 ? kLeastThreadedImage : leastThreadedBytes,
                               std::memory_order_relaxed);
}

bool WorkbookEncryption::Decipher(const FileCipher& cipher, uint8_t* image, size_t size, uint64_t firstRecord,
                                  int workers) {
    if (firstRecord >= size) return true;
    // For each stretch, the first record that ends past its start: record
    // headers are in clear, so one walk over them finds every stretch's.
    const size_t stretches = (size + kStretchBytes - 1) / kStretchBytes;
    std::vector<uint64_t> firsts(stretches, UINT64_MAX);
    size_t next = 0;
    uint64_t pos = firstRecord;
    while (pos + 4 <= size && next < stretches) {
        // A record crossing several borders is the first for each stretch it reaches, hence the
        // inner loop. Stretches wholly before firstRecord get it too; DecipherStretch does nothing
        // there, as the record starts at or past their end.
        const uint64_t end = pos + 4 + LE16(image + pos + 2);
        while (next < stretches && uint64_t{next} * kStretchBytes < end) firsts[next++] = pos;
        pos = end;
    }

    // Each thread's key stream buffer is had before any starts: without
    // them all, nothing is deciphered.
    const int threads = std::max(0, std::min<int>(workers, static_cast<int>(next) - 1)) + 1;
    // One buffer per thread, the calling one included: 6 workers and 10 stretches give 7, 6
    // workers and 3 stretches give 3.
    std::vector<std::unique_ptr<uint8_t[]>> keyStreams(static_cast<size_t>(threads));
    for (auto& buffer : keyStreams) {
        buffer.reset(new (std::nothrow) uint8_t[kStretchBytes]);
        if (!buffer) return false;
    }
    std::atomic<size_t> claim{0};
    auto work = [&](uint8_t* keyStream) {
        for (;;) {
            // Hands out each index once. Relaxed order is enough: thread start publishes `firsts`,
            // and join publishes the deciphered bytes.
            const size_t k = claim.fetch_add(1, std::memory_order_relaxed);
            if (k >= next) break;
            const size_t a = k * kStretchBytes;
            const size_t b = std::min(size, a + kStretchBytes);
            DecipherStretch(cipher, image, size, firsts[k], a, b, keyStream);
        }
        WipeSecret(keyStream, kStretchBytes);
    };
    std::vector<std::thread> started;
    try {
        for (int i = 1; i < threads; ++i) started.emplace_back(work, keyStreams[static_cast<size_t>(i)].get());
    } catch (...) {
        // Those that started share the stretches with the calling thread.
    }
    work(keyStreams[0].get());
    // `work` refers to locals of this call, so no thread may outlive it.
    for (std::thread& t : started) t.join();
    return true;
}

}  // namespace tq
