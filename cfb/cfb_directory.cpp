#include "cfb/cfb_directory.h"

#include <cstring>

namespace tq::cfb {

namespace {

// Simple upper-case mapping of the scripts stream and storage names use;
// other units compare as they stand.
char16_t UpperUnit(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c == 0xB5) return 0x39C;
    if (c >= 0x100 && c <= 0x17F) {
        bool oddIsLower = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        bool evenIsLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddIsLower && (c & 1)) return static_cast<char16_t>(c - 1);
        if (evenIsLower && !(c & 1)) return static_cast<char16_t>(c - 1);
        if (c == 0x17F) return u'S';
        return c;
    }
    if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : static_cast<char16_t>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
    return c;
}

bool IsObject(uint8_t type) { return type == kTypeStream || type == kTypeStorage; }

FILETIME ReadTime(const uint8_t* p) { return FILETIME{Le32(p), Le32(p + 4)}; }

DirEntry ParseEntry(const uint8_t* p, uint16_t majorVersion) {
    DirEntry e;
    e.type = p[66];
    if (e.type != kTypeStorage && e.type != kTypeStream && e.type != kTypeRoot) {
        e.type = kTypeUnused;
        return e;
    }
    // The length field counts bytes with the NUL; a field out of range falls
    // back to the name up to its first NUL.
    uint16_t lengthField = Le16(p + 64);
    size_t units = (lengthField >= 2 && lengthField <= 64 && lengthField % 2 == 0) ? lengthField / 2 - 1
                                                                                   : kMaxNameUnits;
    size_t n = 0;
    while (n < units && n < kMaxNameUnits && Le16(p + 2 * n) != 0) {
        e.name[n] = static_cast<char16_t>(Le16(p + 2 * n));
        ++n;
    }
    e.nameUnits = static_cast<uint8_t>(n);
    e.left = Le32(p + 68);
    e.right = Le32(p + 72);
    e.child = Le32(p + 76);
    e.clsid.Data1 = Le32(p + 80);
    e.clsid.Data2 = Le16(p + 84);
    e.clsid.Data3 = Le16(p + 86);
    std::memcpy(e.clsid.Data4, p + 88, 8);
    e.stateBits = Le32(p + 96);
    e.ctime = ReadTime(p + 100);
    e.mtime = ReadTime(p + 108);
    e.start = Le32(p + 116);
    // Version 3 writers leave junk in the high half of the size.
    e.size = majorVersion == 3 ? Le32(p + 120) : Le64(p + 120);
    return e;
}

}  // namespace

int CompareNames(const char16_t* a, size_t aUnits, const char16_t* b, size_t bUnits) {
    if (aUnits != bUnits) return aUnits < bUnits ? -1 : 1;
    for (size_t i = 0; i < aUnits; ++i) {
        char16_t x = UpperUnit(a[i]), y = UpperUnit(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

HRESULT Directory::Parse(const std::vector<uint8_t>& bytes, uint16_t majorVersion) {
    size_t count = bytes.size() / kDirEntryBytes;
    if (count == 0) return STG_E_DOCFILECORRUPT;
    entries_.clear();
    entries_.reserve(count);
    for (size_t i = 0; i < count; ++i) entries_.push_back(ParseEntry(bytes.data() + i * kDirEntryBytes, majorVersion));
    uint8_t rootType = entries_[0].type;
    if (rootType != kTypeRoot && rootType != kTypeStorage) return STG_E_DOCFILECORRUPT;
    AssignParents();
    return S_OK;
}

// Gives every entry reachable in `storage`'s sibling tree that storage as its
// parent, then does the same for the storages found. An entry already placed
// is not entered again, so loops and shared subtrees end the walk.
void Directory::AssignTree(uint32_t storage) {
    std::vector<uint32_t> storages{storage};
    std::vector<uint32_t> pending;
    while (!storages.empty()) {
        uint32_t owner = storages.back();
        storages.pop_back();
        pending.assign(1, entries_[owner].child);
        while (!pending.empty()) {
            uint32_t id = pending.back();
            pending.pop_back();
            if (id >= entries_.size() || id == 0) continue;
            DirEntry& e = entries_[id];
            if (!IsObject(e.type) || e.parent != kNoStream) continue;
            e.parent = owner;
            pending.push_back(e.left);
            pending.push_back(e.right);
            if (e.type == kTypeStorage) storages.push_back(id);
        }
    }
}

// Entries no tree reaches (a writer's broken links) count as the root's:
// streams directly, storages with what their own trees hold.
void Directory::AssignParents() {
    AssignTree(0);
    for (uint32_t id = 1; id < entries_.size(); ++id) {
        DirEntry& e = entries_[id];
        if (!IsObject(e.type) || e.parent != kNoStream) continue;
        e.parent = 0;
        if (e.type == kTypeStorage) AssignTree(id);
    }
}

uint32_t Directory::SearchTree(uint32_t storage, const char16_t* name, size_t units) const {
    uint32_t id = entries_[storage].child;
    for (size_t steps = 0; steps < entries_.size() && id < entries_.size(); ++steps) {
        const DirEntry& e = entries_[id];
        int order = CompareNames(name, units, e.name, e.nameUnits);
        if (order == 0) return (e.parent == storage && IsObject(e.type)) ? id : kNoStream;
        id = order < 0 ? e.left : e.right;
    }
    return kNoStream;
}

uint32_t Directory::Find(uint32_t storage, const char16_t* name, size_t units) const {
    if (storage >= entries_.size()) return kNoStream;
    uint32_t id = SearchTree(storage, name, units);
    if (id != kNoStream) return id;
    // Where the tree is out of order the search misses; the scan does not.
    for (uint32_t i = 1; i < entries_.size(); ++i) {
        const DirEntry& e = entries_[i];
        if (e.parent == storage && CompareNames(name, units, e.name, e.nameUnits) == 0) return i;
    }
    return kNoStream;
}

std::vector<uint32_t> Directory::Children(uint32_t storage) const {
    std::vector<uint32_t> ids;
    for (uint32_t i = 1; i < entries_.size(); ++i)
        if (entries_[i].parent == storage) ids.push_back(i);
    return ids;
}

}  // namespace tq::cfb
