/*
 * Reads a stream through its list of file extents, with one buffer for small sequential reads.
 * Read serves a request from the buffer when it fits there whole; otherwise ReadSlow mixes
 * buffered bytes, refills and direct fetches. Fetch is the one place that turns stream positions
 * into file offsets. Read and Seek share pos_, while ReadAt uses neither the position nor the
 * buffer.
 */
#include "cfb/cfb_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cfb/cfb_stat.h"

namespace tq::cfb {

Stream::Stream(std::shared_ptr<const File> file, uint32_t id, ExtentMap extents, DWORD mode)
    : file_(std::move(file)), id_(id), extents_(std::move(extents)), mode_(mode) {}

HRESULT Stream::Read(void* buffer, ULONG bytes, ULONG* bytesRead) {
    if (bytesRead != nullptr) *bytesRead = 0;
    if (buffer == nullptr) return STG_E_INVALIDPOINTER;
    uint64_t size = extents_.Size();
    // At or past the end this is 0, and the read succeeds with no bytes. With 30 bytes left, a
    // request for 100 is cut to 30.
    size_t want = pos_ < size ? static_cast<size_t>(std::min<uint64_t>(bytes, size - pos_)) : 0;
    if (want == 0) return S_OK;
    auto* target = static_cast<uint8_t*>(buffer);
    // With 1000 bytes buffered from position 1000, a read of 100 at 1900 fits, while one at 1901
    // goes to ReadSlow.
    if (pos_ >= bufferStart_ && pos_ - bufferStart_ + want <= bufferBytes_) {
        std::memcpy(target, buffer_.get() + (pos_ - bufferStart_), want);
        pos_ += want;
        if (bytesRead != nullptr) *bytesRead = static_cast<ULONG>(want);
        return S_OK;
    }
    return ReadSlow(target, want, bytesRead);
}

HRESULT Stream::ReadAt(uint64_t pos, void* buffer, ULONG bytes, ULONG* bytesRead) const {
    if (bytesRead != nullptr) *bytesRead = 0;
    if (buffer == nullptr) return STG_E_INVALIDPOINTER;
    const uint64_t size = extents_.Size();
    const size_t want = pos < size ? static_cast<size_t>(std::min<uint64_t>(bytes, size - pos)) : 0;
    if (want == 0) return S_OK;
    const size_t got = Fetch(pos, static_cast<uint8_t*>(buffer), want);
    if (bytesRead != nullptr) *bytesRead = static_cast<ULONG>(got);
    return got == want ? S_OK : STG_E_READFAULT;
}

// Each turn copies from the buffer, fetches directly or refills; a refill delivers nothing itself,
// but the next turn copies from it. On failure the bytes already delivered are still reported, and
// pos_ has moved by just that many.
HRESULT Stream::ReadSlow(uint8_t* target, size_t bytes, ULONG* bytesRead) {
    size_t done = 0;
    HRESULT hr = S_OK;
    while (done < bytes) {
        if (pos_ >= bufferStart_ && pos_ - bufferStart_ < bufferBytes_) {
            size_t offset = static_cast<size_t>(pos_ - bufferStart_);
            size_t take = std::min(bytes - done, bufferBytes_ - offset);
            std::memcpy(target + done, buffer_.get() + offset, take);
            done += take;
            pos_ += take;
        } else if (bytes - done >= kStepOverBytes) {
            // A large read goes straight to the caller's memory, also the
            // rest of one that began in the buffer: refilling the buffer
            // for it would copy every byte of a record walk twice.
            size_t got = Fetch(pos_, target + done, bytes - done);
            done += got;
            pos_ += got;
            // A short fetch is not yet an error: the loop tries again from the new position, and
            // only a fetch of nothing fails.
            if (got == 0) hr = STG_E_READFAULT;
        } else if (!Refill(pos_)) {
            hr = STG_E_READFAULT;
        }
        if (FAILED(hr)) break;
    }
    if (bytesRead != nullptr) *bytesRead = static_cast<ULONG>(done);
    return hr;
}

size_t Stream::Fetch(uint64_t pos, uint8_t* target, size_t bytes) const {
    size_t done = 0;
    for (size_t i = extents_.Find(pos); done < bytes && i < extents_.Count(); ++i) {
        const Extent& extent = extents_.At(i);
        // Nonzero only in the first extent. With extents of 512 and 1024 bytes, reading 300 at
        // position 400 takes 112 from the first and 188 from the second.
        uint64_t skip = pos + done - extents_.StartOf(i);
        size_t take = static_cast<size_t>(std::min<uint64_t>(bytes - done, extent.length - skip));
        size_t got = file_->source().ReadAt(extent.offset + skip, target + done, take);
        done += got;
        // Going on to the next extent after a short read would leave a gap in the target.
        if (got < take) break;
    }
    return done;
}

bool Stream::Refill(uint64_t pos) {
    uint64_t size = extents_.Size();
    if (pos >= size) return false;
    if (!buffer_) {
        // Allocated on the first refill, and no larger than the stream, so a small stream costs
        // little and one read only in large pieces costs nothing.
        capacity_ = static_cast<size_t>(std::min<uint64_t>(kBufferBytes, size));
        buffer_.reset(new (std::nothrow) uint8_t[capacity_]);
        if (!buffer_) return false;
    }
    // Reading on from the buffer's end, or a little past it, fills it whole;
    // after a jump a smaller fill keeps scattered lookups from each paying
    // for a full buffer.
    const uint64_t end = bufferStart_ + bufferBytes_;
    bool onward = pos >= end && pos - end <= kStepOverBytes;
    size_t fill = onward ? capacity_ : std::min(capacity_, kJumpFillBytes);
    bufferStart_ = pos;
    // The old contents are given up even when nothing arrives; the count is then 0, so no later
    // read can match stale bytes.
    bufferBytes_ = Fetch(pos, buffer_.get(), static_cast<size_t>(std::min<uint64_t>(fill, size - pos)));
    return bufferBytes_ > 0;
}

HRESULT Stream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    uint64_t base;
    switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = pos_; break;
        case STREAM_SEEK_END: base = extents_.Size(); break;
        default: return STG_E_INVALIDFUNCTION;
    }
    uint64_t target;
    if (move.QuadPart < 0) {
        // Adding 1 before negating keeps the most negative value from overflowing. A move of -5
        // gives 4, then 5.
        uint64_t back = static_cast<uint64_t>(-(move.QuadPart + 1)) + 1;
        if (back > base) return STG_E_INVALIDFUNCTION;
        target = base - back;
    } else {
        uint64_t ahead = static_cast<uint64_t>(move.QuadPart);
        if (ahead > UINT64_MAX - base) return STG_E_INVALIDFUNCTION;
        target = base + ahead;
    }
    // Reached only by a valid move, so a failed seek keeps the old position. A target past the end
    // is accepted, and reads there return no bytes.
    pos_ = target;
    if (newPosition != nullptr) newPosition->QuadPart = pos_;
    return S_OK;
}

HRESULT Stream::Stat(STATSTG* stat, DWORD statFlag) {
    return FillStat(file_->directory().At(id_), STGTY_STREAM, extents_.Size(), mode_, statFlag, stat);
}

ULONG Stream::AddRef() { return ++refs_; }

ULONG Stream::Release() {
    ULONG left = --refs_;
    // This also drops the stream's share of the file, which goes away once no storage or stream
    // holds it.
    if (left == 0) delete this;
    return left;
}

}  // namespace tq::cfb
