// A workbook stream read whole and deciphered on several threads at once,
// the steps overlapping: readers fetch it in pieces at their positions; a
// walker follows them over the record headers (they are in clear) and marks
// out stretches of whole records; decipherers take each stretch as soon as
// it is marked out. Only the reading holds up the thread that starts it: the
// deciphering goes on behind the import, which waits (or helps) only where
// it reads bytes not yet deciphered.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "excel/encryption/file_cipher.h"
#include "cfb/positional_read.h"

namespace tq {

// About this many bytes of whole records make a stretch.
constexpr size_t kDecipherStretchBytes = 64 * 1024;

// Deciphers the whole records of image[from, to) (those that start there),
// but the bytes the format leaves in clear. False when the crypto library fails.
bool DecipherRecords(const FileCipher& cipher, uint8_t* image, size_t size, uint64_t from, uint64_t to);

class ImagePipeline {
public:
    // `image` (of `size` bytes) and `cipher` outlive the pipeline.
    ImagePipeline(const FileCipher& cipher, uint8_t* image, size_t size, uint64_t firstRecord);
    ImagePipeline(const ImagePipeline&) = delete;
    ImagePipeline& operator=(const ImagePipeline&) = delete;
    // Stops the deciphering where it stands and waits for its threads.
    ~ImagePipeline();

    // Reads image[0, size) from `stream` with the calling thread and up to
    // `readers` - 1 of the `workers` threads it starts, and returns once every
    // piece is in: the stream is not read after. The workers decipher on.
    // False when a piece cannot be read whole or no worker starts: the
    // threads are then stopped, and the image is to be made another way.
    bool Start(const PositionalRead& stream, int workers, int readers);

    // Waits until image[pos, pos + bytes) is deciphered, deciphering
    // stretches itself meanwhile; false when the deciphering failed.
    bool Ready(uint64_t pos, size_t bytes) {
        const uint64_t end = pos + bytes;
        return (end >= pos && end <= m_front.load(std::memory_order_acquire)) || WaitFor(end);
    }

private:
    void Read(const PositionalRead& stream);
    bool Readable(uint64_t pos);
    void Walk();
    void Mark(size_t index, uint64_t start);
    void Decipher();
    bool TakeStretch(size_t& j);
    bool DecipherStretch(size_t j);
    bool WaitFor(uint64_t end);
    void Fail();
    void Advance();
    void Stop();

    const FileCipher& m_cipher;
    uint8_t* const m_image;
    const size_t m_size;
    const uint64_t m_firstRecord;
    uint64_t m_piece = 0;
    size_t m_pieces = 0;
    std::unique_ptr<std::atomic<int>[]> m_read;  // per piece: 0 unread, 1 read, -1 failed
    std::atomic<size_t> m_readClaim{0};
    // Stretch j is [m_starts[j], m_starts[j + 1]), there once j + 2 starts are.
    std::vector<uint64_t> m_starts;
    std::vector<uint8_t> m_done;                // per stretch, under m_lock
    std::atomic<size_t> m_marked{0};            // m_starts[0, m_marked) are set
    std::atomic<size_t> m_claim{0};             // the next stretch to decipher
    std::atomic<uint64_t> m_front{0};           // image[0, m_front) is final
    std::atomic<bool> m_failed{false};
    bool m_walked = false;                      // under m_lock
    size_t m_leading = 0;                       // stretches done from the first, under m_lock
    std::mutex m_lock;
    std::condition_variable m_pieceRead;        // for the walker and the reading thread
    std::condition_variable m_work;             // a stretch was marked out, or the end
    std::condition_variable m_advanced;         // m_front moved, or the end
    std::vector<std::thread> m_threads;
};

// Reads image[0, size) from `stream` and deciphers its records from
// `firstRecord` on, with `workers` threads beside the calling one; returns
// when all is done. False when a piece cannot be read whole or no worker
// starts: the image is then to be read and deciphered another way.
bool ReadAndDecipher(const PositionalRead& stream, const FileCipher& cipher, uint8_t* image, size_t size,
                     uint64_t firstRecord, int workers);

}  // namespace tq
