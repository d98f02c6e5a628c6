// The exported array family. Growth is to exactly the needed index plus 10
// slots, zero-filled; reads outside the elements give 0, null or "".
// Copying is deep: two arrays never own one buffer.
#pragma once

#include <cstdint>

#include "tarquell/TQ_CString.h"
#include "tarquell/export.h"

class TQ_EXPORT TQ_CArray {
public:
    TQ_CArray();
    ~TQ_CArray();
    TQ_CArray(const TQ_CArray& other);
    TQ_CArray& operator=(const TQ_CArray& other);

    virtual void RemoveAll();
    virtual void Add();
    virtual int GetSize() const;

protected:
    int32_t m_nCount;
    int32_t m_nAllocBytes;
};

class TQ_EXPORT TQ_CStringArray : public TQ_CArray {
public:
    TQ_CStringArray();
    ~TQ_CStringArray();
    TQ_CStringArray(const TQ_CStringArray& other);
    TQ_CStringArray& operator=(const TQ_CStringArray& other);

    void RemoveAll() override;
    using TQ_CArray::Add;
    virtual void Add(TQ_CString& s);
    virtual void SetSize(long n, int growBy);
    virtual int GetUpperBound() const;
    virtual void SetAtGrow(int index, const TQ_CString& s);
    // The same for `length` bytes of text, made into the stored string
    // directly rather than through a string of the caller's.
    void SetAtGrow(int index, const char* text, int length);
    TQ_CString GetAt(int index) const;

    // Read access without a copy, for the library's hot paths: the stored
    // text and its length, or "" and 0 outside the elements.
    const char* GetText(int index, int* length = nullptr) const;

    // A text written straight into the array's own storage: PrepareText
    // gives room for `capacity` bytes, good until the next store, removal
    // or PrepareText; StorePreparedText then stores the first `length` of
    // them at `index` as SetAtGrow does. It stores nothing and returns false
    // when nothing is prepared, the index is negative or the length does not
    // fit the room. PrepareText reserves 10 slots in an array without any.
    char* PrepareText(int capacity);
    bool StorePreparedText(int index, int length);

private:
    // The library fills a table on several threads through this, which only
    // its own sources define.
    friend struct TQ_CStringArraySlots;

    // The strings live in chunks that the array owns; their list hangs off a
    // header in front of the slots (m_pItems points past it).
    struct Arena;
    Arena* GetArena() const;
    void AllocateBuffer(long n);
    // Releases every string and the slot buffer.
    void CleanUp();
    // A stored string is the string object with its text right after it, in
    // a chunk. Only the array makes, changes and releases them.
    TQ_CString* NewItem(const char* bytes, int length);
    // The string object at `at`, for the `length` bytes of text behind it.
    static TQ_CString* PlaceItem(char* at, int length);
    void DeleteItem(TQ_CString* item);

    TQ_CString** m_pItems;
};

class TQ_EXPORT TQ_CWordArray : public TQ_CArray {
public:
    TQ_CWordArray();
    ~TQ_CWordArray();
    TQ_CWordArray(const TQ_CWordArray& other);
    TQ_CWordArray& operator=(const TQ_CWordArray& other);

    void RemoveAll() override;
    virtual void SetAtGrow(int index, unsigned short value);
    unsigned short GetAt(int index) const;

private:
    void AllocateBuffer(long n);

    uint16_t* m_pItems;
};

class TQ_EXPORT TQ_CDWordArray : public TQ_CArray {
public:
    TQ_CDWordArray();
    ~TQ_CDWordArray();
    TQ_CDWordArray(const TQ_CDWordArray& other);
    TQ_CDWordArray& operator=(const TQ_CDWordArray& other);

    void RemoveAll() override;
    virtual void SetAtGrow(int index, uint32_t value);
    uint32_t GetAt(int index) const;

private:
    void AllocateBuffer(long n);

    uint32_t* m_pItems;
};

// Holds pointers to objects it owns. Its destructor frees each remaining
// object's memory without running a destructor (it does not know their type),
// so it holds only objects that need no clean-up of their own; derived arrays
// whose objects own memory delete them properly first (DeleteAllElements).
// Copying is withheld: the array cannot copy objects whose type it does not know.
class TQ_EXPORT TQ_CPtrArray : public TQ_CArray {
public:
    TQ_CPtrArray();
    ~TQ_CPtrArray();
    TQ_CPtrArray(const TQ_CPtrArray&) = delete;
    TQ_CPtrArray& operator=(const TQ_CPtrArray&) = delete;

    void RemoveAll() override;
    using TQ_CArray::Add;
    virtual void Add(void* p);
    virtual void SetSize(int n, int growBy);
    virtual const void* GetAt(int index);

protected:
    void AllocateBuffer(long n);
    void CleanUp();

    void** m_pItems;
};
