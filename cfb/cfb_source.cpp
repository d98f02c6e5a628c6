/*
 * Both kinds of source clamp a read to the size fixed at construction and return a byte count, so
 * the end of the data and a failed read both show up as a short count.
 */
#include "cfb/cfb_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tq::cfb {

FileSource::~FileSource() { ::close(fd_); }

size_t FileSource::ReadAt(uint64_t offset, void* target, size_t bytes) const {
    if (offset >= size_) return 0;
    // Compared by subtraction because offset + bytes could wrap around.
    if (bytes > size_ - offset) bytes = static_cast<size_t>(size_ - offset);
    auto* out = static_cast<uint8_t*>(target);
    size_t done = 0;
    while (done < bytes) {
        ssize_t got = ::pread(fd_, out + done, bytes - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // Zero here means the file has shrunk since it was opened.
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t MemorySource::ReadAt(uint64_t offset, void* target, size_t bytes) const {
    if (offset >= size_) return 0;
    if (bytes > size_ - offset) bytes = static_cast<size_t>(size_ - offset);
    if (bytes > 0) std::memcpy(target, data_ + offset, bytes);
    return bytes;
}

}  // namespace tq::cfb
