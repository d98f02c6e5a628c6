// The Windows services the library's classes call, laid down for Linux: the
// rectangle and text helpers, file attributes and status, the user's locale,
// COM start-up, code-page conversion and _fcvt, with the types and constants
// that go with them. The library's own: a host includes only the types of
// tarquell/wintypes.h, and none of these names is exported.
#pragma once

#include <cstdint>

#include "tarquell/wintypes.h"

using UINT = unsigned int;
using BOOL = int;
using LCID = uint32_t;

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01u;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10u;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80u;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// Rectangles and plain text.
BOOL SetRectEmpty(RECT* rect);
int lstrlenA(const char* text);

// Files: attributes from stat(2); a null path gives INVALID_FILE_ATTRIBUTES.
DWORD GetFileAttributesA(const char* path);

// The file-status call the path check uses in place of _wstat64i32: a UTF-16
// path (converted to UTF-8 for the system). Returns 0 on success, -1 otherwise.
struct TQ_FileStatus {
    uint32_t mode;      // st_mode bits
    int64_t size;       // bytes
    int64_t mtime;      // seconds since the Unix epoch
};
int TQ_wstat64i32(const char16_t* path, TQ_FileStatus* status);

// Locale of the process environment (LC_ALL, LC_NUMERIC..., LANG), 0x0409 when
// nothing names a known locale.
LCID GetUserDefaultLCID();

// COM start-up, counted per thread: S_OK on a thread's first call, S_FALSE on
// the next ones; every successful call is balanced by one CoUninitialize.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Code-page conversion with the Windows contract: lengths in units (bytes for
// 8-bit text, char16_t for UTF-16), -1 for NUL-terminated input (the NUL is
// converted and counted), a zero output size asks for the size needed, and 0
// reports failure. Never reads or writes outside the given buffers.
// Code pages: 0 (the ANSI code page, UTF-8 here), 65001, 1200 (UTF-16LE bytes),
// and the Windows single-byte and CJK code pages.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceBytes, char16_t* target,
                        int targetUnits);
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* source, int sourceUnits, char* target,
                        int targetBytes, const char* defaultChar, BOOL* usedDefaultChar);

// _fcvt: the digits of `value` rounded to `count` digits after the decimal
// point, no point and no sign; leading zeros are dropped, so a value below
// 0.1 gives a negative point; *decimalPoint is the
// position of the point within the digits, *sign non-zero for a negative value.
// The text lives in a per-thread buffer until the thread's next call.
char* _fcvt(double value, int count, int* decimalPoint, int* sign);
