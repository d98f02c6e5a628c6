// The directory of a compound file: its entries, which storage each one
// belongs to, and lookup by name with the format's case-insensitive order.
#pragma once

#include <cstdint>
#include <vector>

#include "cfb/cfb_format.h"
#include "tarquell/storage.h"

namespace tq::cfb {

struct DirEntry {
    char16_t name[kMaxNameUnits + 1] = {};
    uint8_t nameUnits = 0;
    uint8_t type = kTypeUnused;
    uint32_t left = kNoStream;
    uint32_t right = kNoStream;
    uint32_t child = kNoStream;
    CLSID clsid = {};
    DWORD stateBits = 0;
    FILETIME ctime = {};
    FILETIME mtime = {};
    uint32_t start = kEndOfChain;
    uint64_t size = 0;              // as the version defines it (version 3: low 32 bits)
    uint32_t parent = kNoStream;    // storage that holds the entry
};

// The directory's sibling order: a shorter name is smaller; names of equal
// length compare unit by unit after upper-casing. <0, 0 or >0.
int CompareNames(const char16_t* a, size_t aUnits, const char16_t* b, size_t bUnits);

class Directory {
public:
    // Parses the directory chain's bytes. STG_E_DOCFILECORRUPT when there is no root entry.
    HRESULT Parse(const std::vector<uint8_t>& bytes, uint16_t majorVersion);

    // The stream or storage called `name` in storage `storage`, or kNoStream.
    uint32_t Find(uint32_t storage, const char16_t* name, size_t units) const;
    // Entries held by `storage`, in directory order.
    std::vector<uint32_t> Children(uint32_t storage) const;

    const DirEntry& At(uint32_t id) const { return entries_[id]; }
    size_t Count() const { return entries_.size(); }

private:
    void AssignTree(uint32_t storage);
    void AssignParents();
    uint32_t SearchTree(uint32_t storage, const char16_t* name, size_t units) const;

    std::vector<DirEntry> entries_;
};

}  // namespace tq::cfb
