// The Windows types and constants of the library's public signatures (results,
// rectangles, stream positions and times), laid down for a 64-bit Linux host.
// Widths follow the 32-bit Windows ABI: LONG is 32 bits here, never the
// platform's 64-bit long.
#pragma once

#include <cstdint>

using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using HRESULT = int32_t;

// Codes with the top bit set do not fit a positive int32_t, so the cast wraps them to negative
// values: 0x80004005 becomes -2147467259. SUCCEEDED and FAILED rely on that sign.
constexpr HRESULT TQ_MakeHResult(uint32_t bits) { return static_cast<HRESULT>(bits); }

constexpr HRESULT S_OK = 0;
// A success code despite its name: SUCCEEDED(S_FALSE) is true, so a test against S_OK alone treats
// it differently.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = TQ_MakeHResult(0x80004001u);
constexpr HRESULT E_POINTER = TQ_MakeHResult(0x80004003u);
constexpr HRESULT E_ABORT = TQ_MakeHResult(0x80004004u);
constexpr HRESULT E_FAIL = TQ_MakeHResult(0x80004005u);
constexpr HRESULT E_PENDING = TQ_MakeHResult(0x8000000Au);
constexpr HRESULT E_UNEXPECTED = TQ_MakeHResult(0x8000FFFFu);
// The 0x8007 prefix wraps a Win32 error number in the low 16 bits: 0x0E is 14 here, and 0x57 in
// E_INVALIDARG is 87.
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
    // The halves combine as (high << 32) | low. The struct is only 4-byte aligned, so copy it
    // rather than reading it through a uint64_t pointer.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// LowPart overlays the low half of QuadPart only on a little-endian host. HighPart is signed and
// carries the sign: a QuadPart of -1 reads as LowPart 0xFFFFFFFF and HighPart -1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
};

// Unsigned throughout, for sizes and absolute positions: 0x140000000 (5 GiB) reads as HighPart 1
// and LowPart 0x40000000.
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    uint64_t QuadPart;
};
