// IStream over one stream of a compound file. The chain is resolved into
// file extents when the stream opens; reads are served from a bounded buffer
// refilled with few, large reads, so the 4- and 20-byte reads of a record walk
// cost a copy and no system call.
#pragma once

#include <atomic>
#include <memory>

#include "cfb/cfb_chain.h"
#include "cfb/cfb_file.h"
#include "cfb/positional_read.h"
#include "tarquell/storage.h"

namespace tq::cfb {

class Stream final : public IStream, public PositionalRead {
public:
    static constexpr size_t kBufferBytes = 256 * 1024;
    static constexpr size_t kJumpFillBytes = 16 * 1024;
    // A read this far past the buffered bytes is a walk that passes over
    // record bodies, not a jump: a system call costs about what copying
    // 16 KiB does, so the walk is served by whole fills from there on.
    static constexpr size_t kStepOverBytes = 16 * 1024;

    Stream(std::shared_ptr<const File> file, uint32_t id, ExtentMap extents, DWORD mode);

    HRESULT Read(void* buffer, ULONG bytes, ULONG* bytesRead) override;
    HRESULT ReadAt(uint64_t pos, void* buffer, ULONG bytes, ULONG* bytesRead) const override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT Stat(STATSTG* stat, DWORD statFlag) override;
    ULONG AddRef() override;
    ULONG Release() override;

private:
    ~Stream() override = default;
    HRESULT ReadSlow(uint8_t* target, size_t bytes, ULONG* bytesRead);
    // Copies stream bytes [pos, pos + bytes) from the file; returns how many arrived.
    size_t Fetch(uint64_t pos, uint8_t* target, size_t bytes) const;
    bool Refill(uint64_t pos);

    std::shared_ptr<const File> file_;
    uint32_t id_;
    ExtentMap extents_;
    DWORD mode_;
    uint64_t pos_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = 0;
    uint64_t bufferStart_ = 0;
    size_t bufferBytes_ = 0;
    std::atomic<ULONG> refs_{1};
};

}  // namespace tq::cfb
