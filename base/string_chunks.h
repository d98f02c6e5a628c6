// How TQ_CStringArray keeps its strings: chunks of items, each item the
// string object followed by its text and NUL. Shared by the array and by
// StringChunks, which builds items on another thread for the array to adopt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarquell/TQ_CArray.h"
#include "tarquell/TQ_CString.h"

struct TQ_CStringArraySlots;

namespace tq {

struct StringChunk {
    StringChunk* older;
    StringChunk* newer;
    size_t capacity;  // bytes for items after this head
    size_t used;
    size_t live;      // items in it that slots still hold
};

constexpr size_t kStringTextOffset = sizeof(TQ_CString);
constexpr size_t kStringItemAlign = alignof(TQ_CString);
static_assert(sizeof(StringChunk) % kStringItemAlign == 0, "first item misaligned in its chunk");

inline size_t StringItemBytes(size_t length) {
    return (kStringTextOffset + length + 1 + kStringItemAlign - 1) & ~(kStringItemAlign - 1);
}

inline char* StringChunkData(StringChunk* chunk) { return reinterpret_cast<char*>(chunk + 1); }

// Items made on one thread, in chunks of their own, for slots of a
// TQ_CStringArray that the thread fills; the array takes the chunks over
// with StringSlots::Adopt. Whatever is not adopted is freed with this.
class StringChunks {
public:
    StringChunks() = default;
    ~StringChunks();
    StringChunks(const StringChunks&) = delete;
    StringChunks& operator=(const StringChunks&) = delete;

    // Room for `capacity` bytes of text (and its NUL), good until Take.
    // Throws std::bad_alloc.
    char* Room(size_t capacity);
    // The item for the `length` bytes of text written at the last Room.
    TQ_CString* Take(size_t length);

private:
    friend struct ::TQ_CStringArraySlots;
    StringChunk* m_newest = nullptr;
    StringChunk* m_oldest = nullptr;
};

using StringSlots = ::TQ_CStringArraySlots;

}  // namespace tq

// The array's side of a table filled on several threads: the caller
// reserves the slots, threads store items into disjoint slots that Reserve
// gave, and the caller adopts every thread's chunks and sets the count. The
// array's friend, outside the library's namespace so that the array's public
// header names nothing of the library's own.
struct TQ_CStringArraySlots {
    // Nothing stored and nothing reserved: a table the threads may fill.
    static bool Untouched(const TQ_CStringArray& table);
    // Exactly `count` null slots, as SetSize(count) leaves an untouched
    // table, without touching their pages. Throws std::bad_alloc.
    static TQ_CString** Reserve(TQ_CStringArray& table, int32_t count);
    // Moves the chunks into the table; their items then belong to it.
    static void Adopt(TQ_CStringArray& table, tq::StringChunks& chunks);
    static void SetCount(TQ_CStringArray& table, int32_t count);
    // The item StringChunks makes of the `length` bytes of text behind `at`.
    static TQ_CString* PlaceItem(char* at, int length) { return TQ_CStringArray::PlaceItem(at, length); }
};
