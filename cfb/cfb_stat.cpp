/*
 * Fills a STATSTG from a directory entry, after checking the arguments and making the one
 * allocation, so a failed call leaves the caller's struct untouched.
 */
#include "cfb/cfb_stat.h"

#include <new>

namespace tq::cfb {

HRESULT FillStat(const DirEntry& entry, DWORD type, uint64_t size, DWORD mode, DWORD statFlag, STATSTG* stat) {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    if (statFlag != STATFLAG_DEFAULT && statFlag != STATFLAG_NONAME) return STG_E_INVALIDFLAG;
    char16_t* name = nullptr;
    if (statFlag == STATFLAG_DEFAULT) {
        name = new (std::nothrow) char16_t[entry.nameUnits + 1];
        if (name == nullptr) return STG_E_INSUFFICIENTMEMORY;
        for (size_t i = 0; i < entry.nameUnits; ++i) name[i] = entry.name[i];
        name[entry.nameUnits] = 0;
    }
    *stat = STATSTG{};
    stat->pwcsName = name;
    stat->type = type;
    // The size is the caller's to give: storages pass 0, streams the length of their extents.
    stat->cbSize.QuadPart = size;
    stat->mtime = entry.mtime;
    stat->ctime = entry.ctime;
    stat->grfMode = mode;
    stat->clsid = entry.clsid;
    stat->grfStateBits = entry.stateBits;
    return S_OK;
}

}  // namespace tq::cfb
