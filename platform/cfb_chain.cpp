/*
 * Turns the sector chains of a compound file into ordered lists of byte ranges. WalkChain follows
 * the links of an allocation table and joins neighbouring sectors into runs, which RegularExtents
 * and MiniExtents convert to extents, cutting the last one to the stream's byte size. Mini sectors
 * go through a slice of the mini stream's own map, so both kinds end up as file positions.
 * ExtentMap keeps a second list of logical starts, parallel to its extents, for binary search.
 */
#include "platform/cfb_chain.h"

#include <algorithm>

#include "platform/cfb_format.h"

namespace tq::cfb {

namespace {
// Sectors of 2^shift bytes that hold `bytes`, without overflow for any size.
uint64_t SectorsFor(uint64_t bytes, uint32_t shift) {
    // With shift 9, 1000 bytes give 1 + 1 = 2 sectors and 1024 give 2 + 0. Rounding up by addition
    // first could wrap for sizes near the 64-bit limit.
    return (bytes >> shift) + ((bytes & ((uint64_t{1} << shift) - 1)) != 0 ? 1 : 0);
}
}  // namespace

HRESULT WalkChain(const std::vector<uint32_t>& table, uint32_t start, uint64_t sectors, std::vector<Run>* runs) {
    runs->clear();
    // An empty stream succeeds without its start sector being looked at.
    if (sectors == 0) return S_OK;
    bool toEnd = sectors == kWholeChain;
    // A chain without repeats cannot be longer than its table, so an absurd size is refused before
    // any walking.
    if (!toEnd && sectors > table.size()) return STG_E_DOCFILECORRUPT;
    std::vector<bool> seen(table.size(), false);
    uint32_t sector = start;
    for (uint64_t taken = 0;;) {
        // The bounds test must come before seen[sector], which stops a chain that loops back on
        // itself.
        if (sector > kMaxRegularSector || sector >= table.size() || seen[sector]) {
            // A chain without a size (directory, MiniFAT) whose link goes
            // astray after its first sector ends there: real files have
            // directories whose last link is junk.
            return (toEnd && taken > 0) ? S_OK : STG_E_DOCFILECORRUPT;
        }
        seen[sector] = true;
        // Sectors 5, 6, 7, 9 become the runs {5, 3} and {9, 1}.
        if (!runs->empty() && runs->back().first + runs->back().count == sector)
            ++runs->back().count;
        else
            runs->push_back({sector, 1});
        // A counted chain stops here without reading the link of its last sector, so that link may
        // hold anything.
        if (++taken == sectors) return S_OK;
        sector = table[sector];
        // Writers end chains with ENDOFCHAIN, a few with FREESECT.
        if (toEnd && sector > kMaxRegularSector) return S_OK;
    }
}

void ExtentMap::Append(uint64_t offset, uint64_t length) {
    // Skipping empty pieces keeps starts_ strictly increasing, as Find needs.
    if (length == 0) return;
    if (!extents_.empty() && extents_.back().offset + extents_.back().length == offset) {
        extents_.back().length += length;
    } else {
        extents_.push_back({offset, length});
        starts_.push_back(size_);
    }
    size_ += length;
}

size_t ExtentMap::Find(uint64_t pos) const {
    // Picks the last extent starting at or before pos: with starts 0 and 1024, position 1500 gives
    // 2 - 1 = 1. The map must not be empty, or the subtraction wraps.
    auto after = std::upper_bound(starts_.begin(), starts_.end(), pos);
    return static_cast<size_t>(after - starts_.begin()) - 1;
}

uint64_t ExtentMap::FileEnd() const {
    uint64_t end = 0;
    // Extents are in stream order, not file order, so the last one need not reach furthest.
    for (const Extent& e : extents_) end = std::max(end, e.offset + e.length);
    return end;
}

HRESULT ExtentMap::Slice(uint64_t from, uint64_t length, ExtentMap* out) const {
    // Written as a subtraction because from + length could overflow.
    if (from > size_ || length > size_ - from) return STG_E_DOCFILECORRUPT;
    if (length == 0) return S_OK;
    for (size_t i = Find(from); length > 0; ++i) {
        // Non-zero only in the first extent; afterwards from sits exactly on the next start.
        uint64_t skip = from - starts_[i];
        uint64_t take = std::min(length, extents_[i].length - skip);
        out->Append(extents_[i].offset + skip, take);
        from += take;
        length -= take;
    }
    return S_OK;
}

HRESULT RegularExtents(const std::vector<uint32_t>& fat, uint32_t sectorShift, uint32_t start, uint64_t bytes,
                       ExtentMap* out) {
    std::vector<Run> runs;
    HRESULT hr = WalkChain(fat, start, SectorsFor(bytes, sectorShift), &runs);
    if (FAILED(hr)) return hr;
    for (const Run& run : runs) {
        uint64_t length = std::min(bytes, static_cast<uint64_t>(run.count) << sectorShift);
        // The header occupies the place before sector 0, hence the + 1: with shift 9, sector 2
        // begins at 3 * 512 = 1536.
        out->Append((static_cast<uint64_t>(run.first) + 1) << sectorShift, length);
        bytes -= length;
    }
    return S_OK;
}

HRESULT MiniExtents(const std::vector<uint32_t>& miniFat, const ExtentMap& miniStream, uint32_t start,
                    uint64_t bytes, ExtentMap* out) {
    std::vector<Run> runs;
    HRESULT hr = WalkChain(miniFat, start, SectorsFor(bytes, kMiniSectorShift), &runs);
    if (FAILED(hr)) return hr;
    for (const Run& run : runs) {
        uint64_t length = std::min(bytes, static_cast<uint64_t>(run.count) << kMiniSectorShift);
        hr = miniStream.Slice(static_cast<uint64_t>(run.first) << kMiniSectorShift, length, out);
        if (FAILED(hr)) return hr;
        bytes -= length;
    }
    return S_OK;
}

}  // namespace tq::cfb
