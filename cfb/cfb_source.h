// Where a compound file's bytes come from: a file descriptor read with pread,
// or a block of memory the host keeps alive. Both are safe to read from
// several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tq::cfb {

class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t Size() const = 0;
    // Copies up to `bytes` from `offset`; returns how many arrived (fewer at
    // the end of the data or on an I/O error).
    virtual size_t ReadAt(uint64_t offset, void* target, size_t bytes) const = 0;
};

class FileSource final : public Source {
public:
    // Takes ownership of an open descriptor of a regular file.
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t Size() const override { return size_; }
    size_t ReadAt(uint64_t offset, void* target, size_t bytes) const override;

private:
    int fd_;
    uint64_t size_;
};

class MemorySource final : public Source {
public:
    MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    uint64_t Size() const override { return size_; }
    size_t ReadAt(uint64_t offset, void* target, size_t bytes) const override;

private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace tq::cfb
