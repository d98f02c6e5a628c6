// The Windows types, constants and basic services the library's classes are
// written against, laid down for a 64-bit Linux host. Widths follow the 32-bit
// Windows ABI: LONG is 32 bits here, never the platform's 64-bit long.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarquell/export.h"

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = unsigned int;
using BOOL = int;
using HRESULT = int32_t;
using LCID = uint32_t;
using WCHAR = char16_t;

constexpr HRESULT TQ_MakeHResult(uint32_t bits) { return static_cast<HRESULT>(bits); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = TQ_MakeHResult(0x80004001u);
constexpr HRESULT E_POINTER = TQ_MakeHResult(0x80004003u);
constexpr HRESULT E_ABORT = TQ_MakeHResult(0x80004004u);
constexpr HRESULT E_FAIL = TQ_MakeHResult(0x80004005u);
constexpr HRESULT E_PENDING = TQ_MakeHResult(0x8000000Au);
constexpr HRESULT E_UNEXPECTED = TQ_MakeHResult(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = TQ_MakeHResult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = TQ_MakeHResult(0x80070057u);

// Structured-storage family (facility 3).
constexpr HRESULT STG_E_INVALIDFUNCTION = TQ_MakeHResult(0x80030001u);
constexpr HRESULT STG_E_FILENOTFOUND = TQ_MakeHResult(0x80030002u);
constexpr HRESULT STG_E_PATHNOTFOUND = TQ_MakeHResult(0x80030003u);
constexpr HRESULT STG_E_TOOMANYOPENFILES = TQ_MakeHResult(0x80030004u);
constexpr HRESULT STG_E_ACCESSDENIED = TQ_MakeHResult(0x80030005u);
constexpr HRESULT STG_E_INVALIDHANDLE = TQ_MakeHResult(0x80030006u);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = TQ_MakeHResult(0x80030008u);
constexpr HRESULT STG_E_INVALIDPOINTER = TQ_MakeHResult(0x80030009u);
constexpr HRESULT STG_E_NOMOREFILES = TQ_MakeHResult(0x80030012u);
constexpr HRESULT STG_E_SEEKERROR = TQ_MakeHResult(0x80030019u);
constexpr HRESULT STG_E_READFAULT = TQ_MakeHResult(0x8003001Eu);
constexpr HRESULT STG_E_SHAREVIOLATION = TQ_MakeHResult(0x80030020u);
constexpr HRESULT STG_E_INVALIDPARAMETER = TQ_MakeHResult(0x80030057u);
constexpr HRESULT STG_E_INVALIDHEADER = TQ_MakeHResult(0x800300FBu);
constexpr HRESULT STG_E_INVALIDNAME = TQ_MakeHResult(0x800300FCu);
constexpr HRESULT STG_E_UNKNOWN = TQ_MakeHResult(0x800300FDu);
constexpr HRESULT STG_E_INVALIDFLAG = TQ_MakeHResult(0x800300FFu);
constexpr HRESULT STG_E_OLDFORMAT = TQ_MakeHResult(0x80030104u);
constexpr HRESULT STG_E_DOCFILECORRUPT = TQ_MakeHResult(0x80030109u);

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct POINT {
    int32_t x;
    int32_t y;
};

// 100-nanosecond intervals since 1 January 1601 UTC.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
};

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    uint64_t QuadPart;
};

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01u;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10u;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80u;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// Rectangles and plain text.
TQ_EXPORT BOOL SetRectEmpty(RECT* rect);
TQ_EXPORT int lstrlenA(const char* text);

// Files: attributes from stat(2); a null path gives INVALID_FILE_ATTRIBUTES.
TQ_EXPORT DWORD GetFileAttributesA(const char* path);

// The file-status call the path check uses in place of _wstat64i32: a UTF-16
// path (converted to UTF-8 for the system). Returns 0 on success, -1 otherwise.
struct TQ_FileStatus {
    uint32_t mode;      // st_mode bits
    int64_t size;       // bytes
    int64_t mtime;      // seconds since the Unix epoch
};
TQ_EXPORT int TQ_wstat64i32(const char16_t* path, TQ_FileStatus* status);

// Locale of the process environment (LC_ALL, LC_NUMERIC..., LANG), 0x0409 when
// nothing names a known locale.
TQ_EXPORT LCID GetUserDefaultLCID();

// COM start-up, counted per thread: S_OK on a thread's first call, S_FALSE on
// the next ones; every successful call is balanced by one CoUninitialize.
TQ_EXPORT HRESULT CoInitialize(void* reserved);
TQ_EXPORT void CoUninitialize();

// Code-page conversion with the Windows contract: lengths in units (bytes for
// 8-bit text, char16_t for UTF-16), -1 for NUL-terminated input (the NUL is
// converted and counted), a zero output size asks for the size needed, and 0
// reports failure. Never reads or writes outside the given buffers.
// Code pages: 0 (the ANSI code page, UTF-8 here), 65001, 1200 (UTF-16LE bytes),
// and the Windows single-byte and CJK code pages.
TQ_EXPORT int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceBytes,
                                  char16_t* target, int targetUnits);
TQ_EXPORT int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* source, int sourceUnits,
                                  char* target, int targetBytes, const char* defaultChar,
                                  BOOL* usedDefaultChar);

// _fcvt: the digits of `value` rounded to `count` digits after the decimal
// point, no point and no sign; leading zeros are dropped, so a value below
// 0.1 gives a negative point; *decimalPoint is the
// position of the point within the digits, *sign non-zero for a negative value.
// The text lives in a per-thread buffer until the thread's next call.
TQ_EXPORT char* _fcvt(double value, int count, int* decimalPoint, int* sign);
