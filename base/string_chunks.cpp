/*
 * Bump allocation of string items: Room makes sure the newest chunk can hold a text of the given
 * capacity, the caller writes the text there, and Take turns it into an item of its real length.
 */
#include "base/string_chunks.h"

#include <algorithm>
#include <new>

#include "tarquell/TQ_CArray.h"

namespace tq {

namespace {

// A few batches' strings: a thread that converts little leaves little unused.
constexpr size_t kChunkBytes = size_t{256} << 10;

}  // namespace

StringChunks::~StringChunks() {
    while (m_newest != nullptr) {
        StringChunk* older = m_newest->older;
        ::operator delete(m_newest);
        m_newest = older;
    }
}

char* StringChunks::Room(size_t capacity) {
    const size_t bytes = StringItemBytes(capacity);
    if (m_newest == nullptr || m_newest->capacity - m_newest->used < bytes) {
        // A text needing more than 256 KiB gets a chunk of exactly its size; the old chunk's
        // remaining bytes stay unused.
        const size_t size = std::max(bytes, kChunkBytes);
        void* block = ::operator new(sizeof(StringChunk) + size);
        auto* chunk = new (block) StringChunk{m_newest, nullptr, size, 0, 0};
        if (m_newest != nullptr) m_newest->newer = chunk;
        if (m_oldest == nullptr) m_oldest = chunk;
        m_newest = chunk;
    }
    return StringChunkData(m_newest) + m_newest->used + kStringTextOffset;
}

TQ_CString* StringChunks::Take(size_t length) {
    char* at = StringChunkData(m_newest) + m_newest->used;
    // Advances by the real length, which must not exceed Room's capacity, so the slack serves the
    // next item.
    m_newest->used += StringItemBytes(length);
    ++m_newest->live;
    return TQ_CStringArraySlots::PlaceItem(at, static_cast<int>(length));
}

}  // namespace tq
