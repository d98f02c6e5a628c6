// Read-only structured storage: the compound-file interfaces the workbook
// reader is written against, backed by the library's own reader of the
// Compound File Binary format (versions 3 and 4).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tarquell/export.h"
#include "tarquell/wintypes.h"

constexpr DWORD STGM_READ = 0x00000000u;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010u;
constexpr DWORD STGM_TRANSACTED = 0x00010000u;

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;

struct CLSID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// What Stat reports. With STATFLAG_DEFAULT, pwcsName is a NUL-terminated copy of
// the element's name allocated with new[]; the caller releases it with delete[].
struct STATSTG {
    char16_t* pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

// Reference-counted: a new object starts with one reference, Release of the
// last one frees it.
class IStream {
public:
    virtual HRESULT Read(void* buffer, ULONG bytes, ULONG* bytesRead) = 0;
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD statFlag) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IStream() = default;
};

class IStorage {
public:
    // Opens a stream of this storage by name (the format's case-insensitive
    // comparison). reserved1 must be null, reserved2 zero.
    virtual HRESULT OpenStream(const char16_t* name, void* reserved1, DWORD mode, DWORD reserved2,
                               IStream** stream) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD statFlag) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IStorage() = default;
};

// Opens the compound file at a UTF-16 path for reading. Share modes are
// accepted and not enforced. Failures are STG_E_* results.
TQ_EXPORT HRESULT StgOpenStorage(const char16_t* path, IStorage* priority, DWORD mode, char16_t** exclude,
                                 DWORD reserved, IStorage** storage);

// The same reader over bytes in memory (the caller keeps them alive until the
// storage and its streams are released): for hosts that hold a file already.
TQ_EXPORT HRESULT TQ_StgOpenStorageOnMemory(const void* data, size_t size, IStorage** storage);

// Names of the streams directly under a storage this library opened (the
// root, for StgOpenStorage), in directory order: the way to see what a file
// holds without knowing its stream names. E_POINTER for a null list,
// E_INVALIDARG for a null storage or one from elsewhere.
TQ_EXPORT HRESULT TQ_ListStreamNames(IStorage* storage, std::vector<std::u16string>* names);
