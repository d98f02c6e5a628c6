// Growth is to exactly the needed index plus 10 slots; a new buffer is zeroed
// before the used slots are copied in, so slots never stored read as 0 or
// null. A buffer whose byte count would not fit the 32-bit capacity raises
// std::bad_alloc, leaving the array as it was.
#include "tarquell/TQ_CArray.h"

#include "base/string_chunks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr int32_t kGrowthSlack = 10;

// Slots to reserve: never fewer than the count, so no used slot is lost.
template <typename T>
int32_t CheckedSlots(int64_t slots, int32_t count) {
    if (slots < count) slots = count;
    if (slots < 0 || slots > static_cast<int64_t>(INT32_MAX / sizeof(T))) throw std::bad_alloc();
    return static_cast<int32_t>(slots);
}

// A zeroed buffer of `slots` slots holding the first `count` slots of `old`;
// null for no slots.
template <typename T>
T* ResizedCopy(const T* old, int32_t count, int32_t slots) {
    if (slots == 0) return nullptr;
    T* buffer = new T[slots]();
    if (count > 0) std::memcpy(buffer, old, sizeof(T) * static_cast<size_t>(count));
    return buffer;
}

template <typename T>
bool OutsideBuffer(int64_t index, int32_t allocBytes) {
    return index * static_cast<int64_t>(sizeof(T)) >= allocBytes;
}

}  // namespace

// ---- TQ_CArray -------------------------------------------------------------

TQ_CArray::TQ_CArray() : m_nCount(0), m_nAllocBytes(0) {}
TQ_CArray::~TQ_CArray() {}
TQ_CArray::TQ_CArray(const TQ_CArray& other) : m_nCount(other.m_nCount), m_nAllocBytes(other.m_nAllocBytes) {}
TQ_CArray& TQ_CArray::operator=(const TQ_CArray& other) {
    m_nCount = other.m_nCount;
    m_nAllocBytes = other.m_nAllocBytes;
    return *this;
}
void TQ_CArray::RemoveAll() {}
void TQ_CArray::Add() {}
int TQ_CArray::GetSize() const { return m_nCount; }

// ---- TQ_CStringArray --------------------------------------------------------
//
// A workbook's shared strings are a hundred thousand short texts and more, so
// a string is no allocation of its own: each one takes the next bytes of a
// chunk, and the table goes in a few frees. A chunk counts the strings in it
// that slots still hold and is freed when the last of them is replaced; the
// newest chunk is then taken again from its start. Items carry no pointer to
// their chunk, to keep the table small: a replaced string's chunk is looked
// up by address, which only a replacement costs.

namespace {

using Chunk = tq::StringChunk;
constexpr size_t kTextOffset = tq::kStringTextOffset;

constexpr size_t kFirstChunkBytes = 1024;
constexpr size_t kLargestChunkBytes = size_t{1} << 20;

size_t ItemBytes(size_t length) { return tq::StringItemBytes(length); }

char* ChunkData(Chunk* chunk) { return tq::StringChunkData(chunk); }

}  // namespace

struct TQ_CStringArray::Arena {
    // Where the slots start in the block that holds this header and them.
    static size_t SlotsOffset() { return (sizeof(Arena) + alignof(TQ_CString*) - 1) & ~(alignof(TQ_CString*) - 1); }

    Chunk* newest = nullptr;   // where items are placed; the others are older
    size_t chunkBytes = 0;     // capacity of all chunks, which sizes the next
    // Text bytes PrepareText set aside at the newest chunk's end, plus one; 0: none.
    size_t preparedRoom = 0;

    // The start of `bytes` free bytes at the newest chunk's end, in a new
    // chunk when they do not fit there.
    char* Room(size_t bytes) {
        preparedRoom = 0;
        if (newest == nullptr || newest->capacity - newest->used < bytes) AddChunk(bytes);
        return ChunkData(newest) + newest->used;
    }

    void AddChunk(size_t bytes) {
        const size_t growth = std::min(kLargestChunkBytes, std::max(kFirstChunkBytes, chunkBytes));
        const size_t capacity = std::max(bytes, growth);
        void* block = ::operator new(sizeof(Chunk) + capacity);
        // A newest chunk without strings would never be freed once older.
        if (newest != nullptr && newest->live == 0) Free(newest);
        Chunk* chunk = new (block) Chunk{newest, nullptr, capacity, 0, 0};
        if (newest != nullptr) newest->newer = chunk;
        newest = chunk;
        chunkBytes += capacity;
    }

    // Makes the item at the newest chunk's end, whose `length` bytes of text
    // are in place.
    TQ_CString* Take(size_t length) {
        preparedRoom = 0;
        char* at = ChunkData(newest) + newest->used;
        newest->used += ItemBytes(length);
        ++newest->live;
        return PlaceItem(at, static_cast<int>(length));
    }

    // Chunks filled elsewhere go in behind the newest, which stays where
    // items are placed.
    void AdoptChunks(Chunk* oldest, Chunk* youngest) {
        for (Chunk* c = oldest; c != nullptr; c = c->newer) chunkBytes += c->capacity;
        if (newest == nullptr) {
            newest = youngest;
            return;
        }
        Chunk* below = newest->older;
        oldest->older = below;
        if (below != nullptr) below->newer = oldest;
        youngest->newer = newest;
        newest->older = youngest;
    }

    void Release(const TQ_CString* item) {
        Chunk* chunk = newest;
        const auto address = reinterpret_cast<uintptr_t>(item);
        while (chunk != nullptr && address - reinterpret_cast<uintptr_t>(ChunkData(chunk)) >= chunk->capacity) {
            chunk = chunk->older;
        }
        if (chunk == nullptr || --chunk->live != 0) return;
        if (chunk == newest) {
            chunk->used = 0;
            preparedRoom = 0;
        } else {
            Free(chunk);
        }
    }

    void Free(Chunk* chunk) {
        if (chunk->older != nullptr) chunk->older->newer = chunk->newer;
        if (chunk->newer != nullptr) chunk->newer->older = chunk->older;
        if (chunk == newest) newest = chunk->older;
        chunkBytes -= chunk->capacity;
        ::operator delete(chunk);
    }

    void FreeAll() {
        while (newest != nullptr) Free(newest);
        preparedRoom = 0;
    }
};

TQ_CStringArray::TQ_CStringArray() : m_pItems(nullptr) {}

TQ_CStringArray::~TQ_CStringArray() {
    CleanUp();
    m_nCount = 0;
}

// Copies every string into strings of its own; a failure part-way releases
// the copies made so far.
TQ_CStringArray::TQ_CStringArray(const TQ_CStringArray& other) : TQ_CArray(), m_pItems(nullptr) {
    const int32_t slots = other.m_nAllocBytes / static_cast<int32_t>(sizeof(TQ_CString*));
    if (slots == 0) return;
    AllocateBuffer(slots);
    try {
        for (int32_t i = 0; i < other.m_nCount; ++i) {
            const TQ_CString* item = other.m_pItems[i];
            if (item != nullptr) m_pItems[i] = NewItem(item->m_pszData, item->m_nLength);
            m_nCount = i + 1;
        }
    } catch (...) {
        CleanUp();
        throw;
    }
}

TQ_CStringArray& TQ_CStringArray::operator=(const TQ_CStringArray& other) {
    if (this == &other) return *this;
    TQ_CStringArray copy(other);
    std::swap(m_pItems, copy.m_pItems);
    std::swap(m_nCount, copy.m_nCount);
    std::swap(m_nAllocBytes, copy.m_nAllocBytes);
    return *this;
}

void TQ_CStringArray::RemoveAll() {
    CleanUp();
    m_nCount = 0;
    m_nAllocBytes = 0;
}

void TQ_CStringArray::Add(TQ_CString& s) {
    if (OutsideBuffer<TQ_CString*>(m_nCount, m_nAllocBytes)) AllocateBuffer(static_cast<long>(m_nCount) + kGrowthSlack);
    m_pItems[m_nCount] = NewItem(s.m_pszData, s.m_nLength);
    ++m_nCount;
}

void TQ_CStringArray::SetSize(long n, int) { AllocateBuffer(n); }

int TQ_CStringArray::GetUpperBound() const { return GetSize() - 1; }

// A negative index is ignored. The copy is made before the slot's old string
// goes, so `s` may be that very string.
void TQ_CStringArray::SetAtGrow(int index, const TQ_CString& s) { SetAtGrow(index, s.m_pszData, s.m_nLength); }

void TQ_CStringArray::SetAtGrow(int index, const char* text, int length) {
    if (index < 0) return;
    if (OutsideBuffer<TQ_CString*>(index, m_nAllocBytes)) AllocateBuffer(static_cast<long>(index) + kGrowthSlack);
    TQ_CString* item = NewItem(text, length);
    DeleteItem(m_pItems[index]);
    m_pItems[index] = item;
    if (index >= m_nCount) m_nCount = index + 1;
}

TQ_CString TQ_CStringArray::GetAt(int index) const {
    if (index < 0 || index >= m_nCount || m_pItems[index] == nullptr) return TQ_CString("");
    return *m_pItems[index];
}

const char* TQ_CStringArray::GetText(int index, int* length) const {
    const TQ_CString* item = index >= 0 && index < m_nCount ? m_pItems[index] : nullptr;
    const char* text = item != nullptr ? static_cast<const char*>(*item) : nullptr;
    if (text == nullptr) {
        if (length != nullptr) *length = 0;
        return "";
    }
    if (length != nullptr) *length = item->GetLength();
    return text;
}

char* TQ_CStringArray::PrepareText(int capacity) {
    if (capacity < 0) capacity = 0;
    if (m_pItems == nullptr) AllocateBuffer(static_cast<long>(m_nCount) + kGrowthSlack);
    Arena* arena = GetArena();
    const size_t bytes = ItemBytes(static_cast<size_t>(capacity));
    char* at = arena->Room(bytes);
    arena->preparedRoom = static_cast<size_t>(capacity) + 1;
    return at + kTextOffset;
}

bool TQ_CStringArray::StorePreparedText(int index, int length) {
    if (m_pItems == nullptr) return false;
    Arena* arena = GetArena();
    const size_t room = arena->preparedRoom;
    arena->preparedRoom = 0;
    if (index < 0 || length < 0 || static_cast<size_t>(length) >= room) return false;
    if (OutsideBuffer<TQ_CString*>(index, m_nAllocBytes)) {
        AllocateBuffer(static_cast<long>(index) + kGrowthSlack);
        arena = GetArena();
    }
    TQ_CString* item = arena->Take(static_cast<size_t>(length));
    DeleteItem(m_pItems[index]);
    m_pItems[index] = item;
    if (index >= m_nCount) m_nCount = index + 1;
    return true;
}

// The string object's text lives behind it in the chunk and is never freed
// on its own, so no item ever runs the destructor that would free it.
TQ_CString* TQ_CStringArray::NewItem(const char* bytes, int length) {
    if (length < 0 || bytes == nullptr) length = 0;
    const size_t n = static_cast<size_t>(length);
    Arena* arena = GetArena();
    char* at = arena->Room(ItemBytes(n));
    if (n > 0) std::memcpy(at + kTextOffset, bytes, n);
    return arena->Take(n);
}

TQ_CString* TQ_CStringArray::PlaceItem(char* at, int length) {
    at[kTextOffset + static_cast<size_t>(length)] = '\0';
    TQ_CString* item = new (at) TQ_CString();
    item->m_pszData = at + kTextOffset;
    item->m_nLength = length;
    return item;
}

void TQ_CStringArray::DeleteItem(TQ_CString* item) {
    if (item != nullptr) GetArena()->Release(item);
}

TQ_CStringArray::Arena* TQ_CStringArray::GetArena() const {
    return reinterpret_cast<Arena*>(reinterpret_cast<char*>(m_pItems) - Arena::SlotsOffset());
}

// The header moves with the slots; the chunks stay where they are. The block
// is resized in place where the allocator can (a large one is remapped, not
// copied): the shared-string table grows its slots step by step, as far as
// its records back them.
void TQ_CStringArray::AllocateBuffer(long n) {
    const int32_t slots = CheckedSlots<TQ_CString*>(n, m_nCount);
    if (slots == 0) {
        // No strings (slots are never fewer than the count), at most room set aside.
        CleanUp();
        m_nAllocBytes = 0;
        return;
    }
    void* old = m_pItems != nullptr ? GetArena() : nullptr;
    const size_t slotBytes = sizeof(TQ_CString*) * static_cast<size_t>(slots);
    // A first buffer comes zeroed from calloc, which leaves fresh pages
    // untouched until a slot is written.
    char* block = static_cast<char*>(old != nullptr ? std::realloc(old, Arena::SlotsOffset() + slotBytes)
                                                    : std::calloc(1, Arena::SlotsOffset() + slotBytes));
    if (block == nullptr) throw std::bad_alloc();
    if (old == nullptr) new (block) Arena();
    // Slots from the count on are zero already, up to the old capacity.
    const size_t zeroFrom = old != nullptr ? static_cast<size_t>(m_nAllocBytes) : slotBytes;
    char* items = block + Arena::SlotsOffset();
    if (slotBytes > zeroFrom) std::memset(items + zeroFrom, 0, slotBytes - zeroFrom);
    m_pItems = reinterpret_cast<TQ_CString**>(items);
    m_nAllocBytes = slots * static_cast<int32_t>(sizeof(TQ_CString*));
}

void TQ_CStringArray::CleanUp() {
    if (m_pItems == nullptr) return;
    Arena* arena = GetArena();
    arena->FreeAll();
    arena->~Arena();
    std::free(arena);
    m_pItems = nullptr;
}

// ---- Filling a table on several threads -----------------------------------

bool TQ_CStringArraySlots::Untouched(const TQ_CStringArray& table) {
    return table.m_pItems == nullptr && table.m_nCount == 0 && table.m_nAllocBytes == 0;
}

TQ_CString** TQ_CStringArraySlots::Reserve(TQ_CStringArray& table, int32_t count) {
    table.AllocateBuffer(count);
    return table.m_pItems;
}

void TQ_CStringArraySlots::Adopt(TQ_CStringArray& table, tq::StringChunks& chunks) {
    if (chunks.m_newest == nullptr || table.m_pItems == nullptr) return;
    table.GetArena()->AdoptChunks(chunks.m_oldest, chunks.m_newest);
    chunks.m_newest = chunks.m_oldest = nullptr;
}

void TQ_CStringArraySlots::SetCount(TQ_CStringArray& table, int32_t count) { table.m_nCount = count; }

// ---- TQ_CWordArray ----------------------------------------------------------

TQ_CWordArray::TQ_CWordArray() : m_pItems(nullptr) {}

TQ_CWordArray::~TQ_CWordArray() { RemoveAll(); }

TQ_CWordArray::TQ_CWordArray(const TQ_CWordArray& other) : TQ_CArray(other), m_pItems(nullptr) {
    m_pItems = ResizedCopy(other.m_pItems, other.m_nCount,
                           other.m_nAllocBytes / static_cast<int32_t>(sizeof(uint16_t)));
}

TQ_CWordArray& TQ_CWordArray::operator=(const TQ_CWordArray& other) {
    if (this == &other) return *this;
    TQ_CWordArray copy(other);
    std::swap(m_pItems, copy.m_pItems);
    std::swap(m_nCount, copy.m_nCount);
    std::swap(m_nAllocBytes, copy.m_nAllocBytes);
    return *this;
}

void TQ_CWordArray::RemoveAll() {
    delete[] m_pItems;
    m_pItems = nullptr;
    m_nCount = 0;
    m_nAllocBytes = 0;
}

void TQ_CWordArray::SetAtGrow(int index, unsigned short value) {
    if (index < 0) return;
    if (OutsideBuffer<uint16_t>(index, m_nAllocBytes)) AllocateBuffer(static_cast<long>(index) + kGrowthSlack);
    m_pItems[index] = value;
    if (index >= m_nCount) m_nCount = index + 1;
}

unsigned short TQ_CWordArray::GetAt(int index) const {
    return index >= 0 && index < m_nCount ? m_pItems[index] : 0;
}

void TQ_CWordArray::AllocateBuffer(long n) {
    const int32_t slots = CheckedSlots<uint16_t>(n, m_nCount);
    uint16_t* buffer = ResizedCopy(m_pItems, m_nCount, slots);
    delete[] m_pItems;
    m_pItems = buffer;
    m_nAllocBytes = slots * static_cast<int32_t>(sizeof(uint16_t));
}

// ---- TQ_CDWordArray ---------------------------------------------------------

TQ_CDWordArray::TQ_CDWordArray() : m_pItems(nullptr) {}

TQ_CDWordArray::~TQ_CDWordArray() { RemoveAll(); }

TQ_CDWordArray::TQ_CDWordArray(const TQ_CDWordArray& other) : TQ_CArray(other), m_pItems(nullptr) {
    m_pItems = ResizedCopy(other.m_pItems, other.m_nCount,
                           other.m_nAllocBytes / static_cast<int32_t>(sizeof(uint32_t)));
}

TQ_CDWordArray& TQ_CDWordArray::operator=(const TQ_CDWordArray& other) {
    if (this == &other) return *this;
    TQ_CDWordArray copy(other);
    std::swap(m_pItems, copy.m_pItems);
    std::swap(m_nCount, copy.m_nCount);
    std::swap(m_nAllocBytes, copy.m_nAllocBytes);
    return *this;
}

void TQ_CDWordArray::RemoveAll() {
    delete[] m_pItems;
    m_pItems = nullptr;
    m_nCount = 0;
    m_nAllocBytes = 0;
}

void TQ_CDWordArray::SetAtGrow(int index, uint32_t value) {
    if (index < 0) return;
    if (OutsideBuffer<uint32_t>(index, m_nAllocBytes)) AllocateBuffer(static_cast<long>(index) + kGrowthSlack);
    m_pItems[index] = value;
    if (index >= m_nCount) m_nCount = index + 1;
}

uint32_t TQ_CDWordArray::GetAt(int index) const {
    return index >= 0 && index < m_nCount ? m_pItems[index] : 0;
}

void TQ_CDWordArray::AllocateBuffer(long n) {
    const int32_t slots = CheckedSlots<uint32_t>(n, m_nCount);
    uint32_t* buffer = ResizedCopy(m_pItems, m_nCount, slots);
    delete[] m_pItems;
    m_pItems = buffer;
    m_nAllocBytes = slots * static_cast<int32_t>(sizeof(uint32_t));
}

// ---- TQ_CPtrArray -----------------------------------------------------------

TQ_CPtrArray::TQ_CPtrArray() : m_pItems(nullptr) {}

TQ_CPtrArray::~TQ_CPtrArray() {
    CleanUp();
    delete[] m_pItems;
    m_pItems = nullptr;
    m_nCount = 0;
    m_nAllocBytes = 0;
}

// Forgets the pointers; the objects stay with the caller.
void TQ_CPtrArray::RemoveAll() {
    delete[] m_pItems;
    m_pItems = nullptr;
    m_nCount = 0;
    m_nAllocBytes = 0;
}

void TQ_CPtrArray::Add(void* p) {
    if (OutsideBuffer<void*>(m_nCount, m_nAllocBytes)) AllocateBuffer(static_cast<long>(m_nCount) + kGrowthSlack);
    m_pItems[m_nCount] = p;
    ++m_nCount;
}

void TQ_CPtrArray::SetSize(int n, int) { AllocateBuffer(n); }

const void* TQ_CPtrArray::GetAt(int index) { return index >= 0 && index < m_nCount ? m_pItems[index] : nullptr; }

void TQ_CPtrArray::AllocateBuffer(long n) {
    const int32_t slots = CheckedSlots<void*>(n, m_nCount);
    void** buffer = ResizedCopy(m_pItems, m_nCount, slots);
    delete[] m_pItems;
    m_pItems = buffer;
    m_nAllocBytes = slots * static_cast<int32_t>(sizeof(void*));
}

// The objects' types are unknown here: their memory is freed without running
// a destructor, which is why the array holds only objects that need none.
void TQ_CPtrArray::CleanUp() {
    for (int32_t i = 0; i < m_nCount; ++i) {
        ::operator delete(m_pItems[i]);
        m_pItems[i] = nullptr;
    }
}
