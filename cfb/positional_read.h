// A stream that can also read at a position without moving its own: what
// the decoding threads of a large sheet read their stretches through, side
// by side. A stream without it is read in turn, under a lock.
#pragma once

#include <cstdint>

#include "tarquell/storage.h"
#include "tarquell/wintypes.h"

namespace tq {

class PositionalRead {
public:
    // What Seek to `pos` and Read would give, without the stream's position
    // or buffer: safe from several threads at once, beside Read and Seek.
    // S_OK when every byte up to `bytes` or the stream's end arrived.
    virtual HRESULT ReadAt(uint64_t pos, void* buffer, ULONG bytes, ULONG* bytesRead) const = 0;

protected:
    ~PositionalRead() = default;
};

// The positional read of a stream that offers one (the compound-file stream,
// a deciphered image), else null. The BIFF layer learns of it only here: it
// never names the container's classes.
inline const PositionalRead* PositionalReadOf(IStream* stream) { return dynamic_cast<const PositionalRead*>(stream); }

}  // namespace tq
