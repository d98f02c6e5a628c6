// Absolute positioning of a workbook stream, for the walks that note where a
// record stood or go back to it.
#pragma once

#include <cstdint>

#include "tarquell/storage.h"

namespace tq {

inline bool CurrentPosition(IStream* stream, uint64_t& position) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER now;
    now.QuadPart = 0;
    if (stream->Seek(zero, STREAM_SEEK_CUR, &now) != S_OK) return false;
    position = now.QuadPart;
    return true;
}

inline HRESULT SeekTo(IStream* stream, uint64_t position) {
    LARGE_INTEGER move;
    move.QuadPart = static_cast<int64_t>(position);
    return stream->Seek(move, STREAM_SEEK_SET, nullptr);
}

}  // namespace tq
