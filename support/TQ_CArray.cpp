// Growth is to exactly the needed index plus 10 slots; a new buffer is zeroed
// before the used slots are copied in, so slots never stored read as 0 or
// null. A buffer whose byte count would not fit the 32-bit capacity raises
// std::bad_alloc, leaving the array as it was.
#include "tarquell/TQ_CArray.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

// Spare slots spread the cost of appending: the first Add to an empty array reserves 10 slots, the
// eleventh brings it to 20.
constexpr int32_t kGrowthSlack = 10;

// Slots to reserve: never fewer than the count, so no used slot is lost.
template <typename T>
int32_t CheckedSlots(int64_t slots, int32_t count) {
    // Asking for 3 slots while 5 are used yields 5.
    if (slots < count) slots = count;
    // The limit is in slots, so that slots times sizeof(T) still fits 32 bits when the callers
    // store it as the byte capacity.
    if (slots < 0 || slots > static_cast<int64_t>(INT32_MAX / sizeof(T))) throw std::bad_alloc();
    return static_cast<int32_t>(slots);
}

// A zeroed buffer of `slots` slots holding the first `count` slots of `old`;
// null for no slots.
template <typename T>
T* ResizedCopy(const T* old, int32_t count, int32_t slots) {
    if (slots == 0) return nullptr;
    // The trailing parentheses zero the slots; without them the unused ones would hold garbage
    // that later reads or deletes would take for values.
    T* buffer = new T[slots]();
    if (count > 0) std::memcpy(buffer, old, sizeof(T) * static_cast<size_t>(count));
    return buffer;
}

// Compares byte offsets in 64 bits, so a large index cannot wrap. With ten 8-byte slots, index 9
// gives 72 and is inside 80 bytes, while index 10 gives 80 and is outside.
template <typename T>
bool OutsideBuffer(int64_t index, int32_t allocBytes) {
    return index * static_cast<int64_t>(sizeof(T)) >= allocBytes;
}

}  // namespace

// ---- TQ_CArray -------------------------------------------------------------

TQ_CArray::TQ_CArray() : m_nCount(0), m_nAllocBytes(0) {}
TQ_CArray::~TQ_CArray() {}
// Copies the count and capacity but no buffer; the word and double-word arrays build on this and
// then allocate a buffer of that very capacity.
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

TQ_CStringArray::TQ_CStringArray() : m_pItems(nullptr) {}

TQ_CStringArray::~TQ_CStringArray() {
    // The strings go first, since CleanUp finds them through the pointer buffer that is deleted
    // next.
    CleanUp();
    delete[] m_pItems;
    m_pItems = nullptr;
    m_nCount = 0;
}

// Copies every string into strings of its own; a failure part-way releases
// the copies made so far.
TQ_CStringArray::TQ_CStringArray(const TQ_CStringArray& other) : TQ_CArray(), m_pItems(nullptr) {
    // The capacity is kept in bytes, so it is divided back into slots. No capacity means no items,
    // and the copy stays empty.
    const int32_t slots = other.m_nAllocBytes / static_cast<int32_t>(sizeof(TQ_CString*));
    if (slots == 0) return;
    m_pItems = new TQ_CString*[slots]();
    m_nAllocBytes = other.m_nAllocBytes;
    try {
        for (int32_t i = 0; i < other.m_nCount; ++i) {
            const TQ_CString* item = other.m_pItems[i];
            if (item != nullptr) m_pItems[i] = NewItem(item->m_pszData, item->m_nLength);
            // The count follows the loop because CleanUp in the handler walks exactly that many
            // slots. The handler is needed since a destructor does not run for an object whose
            // constructor throws.
            m_nCount = i + 1;
        }
    } catch (...) {
        CleanUp();
        delete[] m_pItems;
        throw;
    }
}

TQ_CStringArray& TQ_CStringArray::operator=(const TQ_CStringArray& other) {
    if (this == &other) return *this;
    // The copy is complete before anything is swapped, so a failed allocation leaves this array
    // unchanged. The old strings go with `copy` when it leaves scope.
    TQ_CStringArray copy(other);
    std::swap(m_pItems, copy.m_pItems);
    std::swap(m_nCount, copy.m_nCount);
    std::swap(m_nAllocBytes, copy.m_nAllocBytes);
    return *this;
}

void TQ_CStringArray::RemoveAll() {
    CleanUp();
    delete[] m_pItems;
    m_pItems = nullptr;
    m_nCount = 0;
    m_nAllocBytes = 0;
}

// Stores a copy of the text, so the caller keeps `s`. The count rises last; if the copy cannot be
// allocated, the array still holds what it did before.
void TQ_CStringArray::Add(TQ_CString& s) {
    if (OutsideBuffer<TQ_CString*>(m_nCount, m_nAllocBytes)) AllocateBuffer(static_cast<long>(m_nCount) + kGrowthSlack);
    m_pItems[m_nCount] = NewItem(s.m_pszData, s.m_nLength);
    ++m_nCount;
}

// Changes the reserved room, not the count: GetSize() answers as before, and used slots are kept
// even when `n` is smaller. The second argument is ignored.
void TQ_CStringArray::SetSize(long n, int) { AllocateBuffer(n); }

// An empty array gives -1.
int TQ_CStringArray::GetUpperBound() const { return GetSize() - 1; }

// A negative index is ignored. The copy is made before the slot's old string
// goes, so `s` may be that very string.
void TQ_CStringArray::SetAtGrow(int index, const TQ_CString& s) {
    if (index < 0) return;
    if (OutsideBuffer<TQ_CString*>(index, m_nAllocBytes)) AllocateBuffer(static_cast<long>(index) + kGrowthSlack);
    TQ_CString* copy = NewItem(s.m_pszData, s.m_nLength);
    DeleteItem(m_pItems[index]);
    m_pItems[index] = copy;
    // Writing index 5 into an array of 2 makes the count 6, with slots 2 to 4 left null.
    if (index >= m_nCount) m_nCount = index + 1;
}

void TQ_CStringArray::SetAtGrow(int index, const char* text, int length) {
    if (index < 0) return;
    if (OutsideBuffer<TQ_CString*>(index, m_nAllocBytes)) AllocateBuffer(static_cast<long>(index) + kGrowthSlack);
    // Made before the old item is deleted, so `text` may point into the string being replaced.
    // Growing moves the item pointers, not the items, so such a pointer survives that too.
    TQ_CString* item = NewItem(text, length);
    DeleteItem(m_pItems[index]);
    m_pItems[index] = item;
    if (index >= m_nCount) m_nCount = index + 1;
}

TQ_CString TQ_CStringArray::GetAt(int index) const {
    if (index < 0 || index >= m_nCount || m_pItems[index] == nullptr) return TQ_CString("");
    return *m_pItems[index];
}

// The result is not null: a bad index or an empty slot gives "" and length 0. The text belongs to
// the array and stays valid while its item does, even if the array grows. The length matters for
// text with NULs inside.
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

// The string's own buffer is never allocated: its text lives behind it, so
// the item is freed whole, without the destructor that would free the text.
TQ_CString* TQ_CStringArray::NewItem(const char* bytes, int length) {
    // A negative length or null bytes make an empty string rather than an error.
    if (length < 0 || bytes == nullptr) length = 0;
    const size_t textBytes = static_cast<size_t>(length) + 1;
    // One block holds the object and then its text with the terminator, so "abc" takes
    // sizeof(TQ_CString) + 4 bytes.
    void* block = ::operator new(sizeof(TQ_CString) + textBytes);
    TQ_CString* item = new (block) TQ_CString();
    char* text = static_cast<char*>(block) + sizeof(TQ_CString);
    if (length > 0) std::memcpy(text, bytes, static_cast<size_t>(length));
    text[length] = '\0';
    item->m_pszData = text;
    item->m_nLength = length;
    return item;
}

// Pairs with the ::operator new in NewItem. Null is accepted, so callers need not test for empty
// slots.
void TQ_CStringArray::DeleteItem(TQ_CString* item) { ::operator delete(item); }

void TQ_CStringArray::AllocateBuffer(long n) {
    const int32_t slots = CheckedSlots<TQ_CString*>(n, m_nCount);
    // The new buffer exists before the old one is deleted, so a throw here changes nothing. The
    // items themselves are not copied; their pointers move over with their ownership.
    TQ_CString** buffer = ResizedCopy(m_pItems, m_nCount, slots);
    delete[] m_pItems;
    m_pItems = buffer;
    m_nAllocBytes = slots * static_cast<int32_t>(sizeof(TQ_CString*));
}

// Frees the strings but keeps the buffer and the count, which the callers reset or abandon
// themselves. Nulling the slots keeps a second pass from freeing them again.
void TQ_CStringArray::CleanUp() {
    for (int32_t i = 0; i < m_nCount; ++i) {
        DeleteItem(m_pItems[i]);
        m_pItems[i] = nullptr;
    }
}

// ---- TQ_CWordArray ----------------------------------------------------------

TQ_CWordArray::TQ_CWordArray() : m_pItems(nullptr) {}

TQ_CWordArray::~TQ_CWordArray() { RemoveAll(); }

TQ_CWordArray::TQ_CWordArray(const TQ_CWordArray& other) : TQ_CArray(other), m_pItems(nullptr) {
    // The base has already taken over the capacity, so the buffer must have just as many slots;
    // OutsideBuffer would otherwise allow writes past its end.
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

// Slots skipped on the way to `index` read as 0: setting index 3 in an empty array reserves 13
// slots, 26 bytes, and makes the count 4.
void TQ_CWordArray::SetAtGrow(int index, unsigned short value) {
    if (index < 0) return;
    if (OutsideBuffer<uint16_t>(index, m_nAllocBytes)) AllocateBuffer(static_cast<long>(index) + kGrowthSlack);
    m_pItems[index] = value;
    if (index >= m_nCount) m_nCount = index + 1;
}

// A stored 0 and an index outside the array look the same to the caller.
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
    // Copy and swap, so a failed allocation leaves the target as it was.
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

// Index 25 in an empty array reserves 35 slots, 140 bytes; the count becomes 26 and indexes 0 to
// 24 read 0.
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

// Unlike RemoveAll, the destructor frees the objects still listed. A caller who wants to keep them
// must call RemoveAll first.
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

// Stores the pointer itself, null included. The object must come from ::operator new if it is
// still listed when the array is destroyed.
void TQ_CPtrArray::Add(void* p) {
    if (OutsideBuffer<void*>(m_nCount, m_nAllocBytes)) AllocateBuffer(static_cast<long>(m_nCount) + kGrowthSlack);
    m_pItems[m_nCount] = p;
    ++m_nCount;
}

void TQ_CPtrArray::SetSize(int n, int) { AllocateBuffer(n); }

// Null means either a bad index or a stored null.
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
    // Memory is freed slot by slot, so one object must not stand in two slots.
    for (int32_t i = 0; i < m_nCount; ++i) {
        ::operator delete(m_pItems[i]);
        m_pItems[i] = nullptr;
    }
}
