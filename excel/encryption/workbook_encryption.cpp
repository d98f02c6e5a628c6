#include "excel/encryption/workbook_encryption.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "biff/biff_ids.h"
#include "excel/encryption/image_pipeline.h"
#include "excel/encryption/image_stream.h"
#include "excel/threads/import_threads.h"
#include "cfb/positional_read.h"

namespace tq {

namespace {

// Smaller images are deciphered on the calling thread alone.
constexpr size_t kLeastThreadedImage = 1024 * 1024;
std::atomic<size_t> g_leastThreadedImage{kLeastThreadedImage};
std::atomic<uint64_t> g_imagesMade{0};
constexpr int kMostWorkers = 6;
// The first worker walks the record headers; the calling thread and the
// next ones read.
constexpr int kMostReaders = 5;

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
            if (length != 0 && (FAILED(stream->Read(&body[0], length, &got)) || got < length)) body.resize(got);
            end = pos + length;
            return true;
        }
        if (IsEOFRecord(id)) return false;
        pos += length;
        if (!SeekSet(stream, pos)) return false;
    }
}

// Runs job(0) to job(count - 1) on the calling thread and up to `workers`
// more, each index once; false when a job failed.
template <class Job>
bool OnThreads(size_t count, int workers, const Job& job) {
    std::atomic<size_t> claim{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        try {
            for (size_t k; (k = claim.fetch_add(1, std::memory_order_relaxed)) < count;)
                if (!job(k)) failed = true;
        } catch (...) {
            failed = true;
        }
    };
    std::vector<std::thread> started;
    try {
        for (int i = 0; i < workers && size_t(i + 1) < count; ++i) started.emplace_back(work);
    } catch (...) {
        // Those that started share the jobs with the calling thread.
    }
    work();
    for (std::thread& t : started) t.join();
    return !failed;
}

}  // namespace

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
    return new ImageStream(shared_from_this(), m_image.Data(), m_imageSize, raw, m_pipeline.get());
}

bool WorkbookEncryption::MakeImage(IStream* raw, HRESULT& hr) {
    ++g_imagesMade;
    STATSTG stat{};
    hr = raw->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return false;
    const uint64_t size = stat.cbSize.QuadPart;
    if (size > SIZE_MAX / 2) {
        hr = E_OUTOFMEMORY;
        return false;
    }
    if (!m_image.Allocate(static_cast<size_t>(size))) {
        hr = E_OUTOFMEMORY;
        return false;
    }
    const bool threaded = size >= g_leastThreadedImage.load(std::memory_order_relaxed);
    const int workers = threaded ? ImportWorkers(kMostWorkers) : 0;
    const auto* positional = PositionalReadOf(raw);
    if (positional != nullptr && workers > 0) {
        auto pipeline =
            std::make_unique<ImagePipeline>(m_cipher, m_image.Data(), static_cast<size_t>(size), m_firstRecord);
        if (pipeline->Start(*positional, workers, std::min(workers, kMostReaders))) {
            m_pipeline = std::move(pipeline);
            m_imageSize = static_cast<size_t>(size);
            m_imageMade = true;
            return true;
        }
    }
    // Read in turn, as far as the stream goes, then deciphered.
    if (!SeekSet(raw, 0)) {
        hr = STG_E_SEEKERROR;
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ULONG want = static_cast<ULONG>(std::min<uint64_t>(size - done, 1u << 24));
        ULONG got = 0;
        hr = raw->Read(m_image.Data() + done, want, &got);
        if (FAILED(hr)) return false;
        done += got;
        if (got < want) break;
    }
    SeekSet(raw, 0);
    hr = S_OK;
    m_imageSize = done;
    if (!Decipher(m_cipher, m_image.Data(), m_imageSize, m_firstRecord, workers)) {
        hr = E_OUTOFMEMORY;
        return false;
    }
    m_imageMade = true;
    return true;
}

uint64_t ImagesMadeSoFar() { return g_imagesMade.load(); }

void SetDecipherTuning(size_t leastThreadedBytes) {
    g_leastThreadedImage.store(leastThreadedBytes == 0 ? kLeastThreadedImage : leastThreadedBytes,
                               std::memory_order_relaxed);
}

bool WorkbookEncryption::Decipher(const FileCipher& cipher, uint8_t* image, size_t size, uint64_t firstRecord,
                                  int workers) {
    // Stretches of whole records, each beginning at the first record that
    // starts kDecipherStretchBytes or more past the one before: record headers are
    // in clear, so one walk over them finds every stretch's start. A header
    // cut off by the stream's end is left as it is.
    std::vector<uint64_t> starts;
    starts.reserve(size / kDecipherStretchBytes + 2);
    uint64_t pos = firstRecord;
    uint64_t boundary = pos;
    while (pos + 4 <= size) {
        if (pos >= boundary) {
            starts.push_back(pos);
            boundary = pos + kDecipherStretchBytes;
        }
        pos += 4 + LE16(image + pos + 2);
    }
    if (starts.empty()) return true;
    starts.push_back(std::min<uint64_t>(pos, size));
    return OnThreads(starts.size() - 1, workers, [&](size_t k) {
        return DecipherRecords(cipher, image, size, starts[k], starts[k + 1]);
    });
}

}  // namespace tq
