// STATSTG for a directory entry, shared by storages and streams.
#pragma once

#include "cfb/cfb_directory.h"

namespace tq::cfb {

// Fills `stat` for `entry`; with STATFLAG_DEFAULT the name is a new[] copy the
// caller deletes. STG_E_INVALIDPOINTER, STG_E_INVALIDFLAG or
// STG_E_INSUFFICIENTMEMORY on failure, leaving no allocation behind.
HRESULT FillStat(const DirEntry& entry, DWORD type, uint64_t size, DWORD mode, DWORD statFlag, STATSTG* stat);

// Access bits other than read: this reader never writes.
inline bool AsksForWrite(DWORD mode) { return (mode & 0x3u) != 0; }

}  // namespace tq::cfb
