#include "cfb/cfb_chain.h"

#include <algorithm>

#include "cfb/cfb_format.h"

namespace tq::cfb {

namespace {
// Sectors of 2^shift bytes that hold `bytes`, without overflow for any size.
uint64_t SectorsFor(uint64_t bytes, uint32_t shift) {
    return (bytes >> shift) + ((bytes & ((uint64_t{1} << shift) - 1)) != 0 ? 1 : 0);
}

// Sectors already taken by a walk, one bit each.
class SectorSet {
public:
    explicit SectorSet(size_t sectors) : words_((sectors + 63) / 64, 0) {}

    bool Has(uint32_t sector) const { return (words_[sector >> 6] >> (sector & 63)) & 1; }

    // The first sector of [from, to) that is taken, or `to`.
    uint32_t FirstTakenIn(uint64_t from, uint64_t to) const {
        while (from < to) {
            const uint64_t word = words_[from >> 6] >> (from & 63);
            if (word != 0) return static_cast<uint32_t>(std::min<uint64_t>(to, from + __builtin_ctzll(word)));
            from = (from | 63) + 1;
        }
        return static_cast<uint32_t>(to);
    }

    void Take(uint64_t from, uint64_t to) {
        while (from < to) {
            const uint64_t wordEnd = std::min<uint64_t>(to, (from | 63) + 1);
            const uint64_t bits = wordEnd - from;
            const uint64_t mask = bits == 64 ? ~uint64_t{0} : ((uint64_t{1} << bits) - 1) << (from & 63);
            words_[from >> 6] |= mask;
            from = wordEnd;
        }
    }

private:
    std::vector<uint64_t> words_;
};

}  // namespace

// A large workbook's stream is tens of thousands of sectors, walked on every
// open of the file, and most of them link to the sector after: such a run is
// followed by its links alone and taken in the set a word at a time.
HRESULT WalkChain(const std::vector<uint32_t>& table, uint32_t start, uint64_t sectors, std::vector<Run>* runs) {
    runs->clear();
    if (sectors == 0) return S_OK;
    const bool toEnd = sectors == kWholeChain;
    if (!toEnd && sectors > table.size()) return STG_E_DOCFILECORRUPT;
    // Sectors below `bound` are regular sectors of the table.
    const uint64_t bound = std::min<uint64_t>(table.size(), uint64_t{kMaxRegularSector} + 1);
    const uint32_t* const next = table.data();
    SectorSet taken(static_cast<size_t>(bound));
    uint32_t sector = start;
    for (uint64_t count = 0;;) {
        if (sector >= bound || taken.Has(sector)) {
            // A chain without a size (directory, MiniFAT) whose link goes
            // astray after its first sector ends there: real files have
            // directories whose last link is junk.
            return (toEnd && count > 0) ? S_OK : STG_E_DOCFILECORRUPT;
        }
        const uint32_t first = sector;
        const uint64_t most = sectors - count;
        uint32_t last = first;
        while (last - first + 1 < most && last + 1 < bound && next[last] == last + 1) ++last;
        // A sector taken before, met inside the run, ends the chain there.
        const uint32_t end = taken.FirstTakenIn(uint64_t{first} + 1, uint64_t{last} + 1);
        taken.Take(first, end);
        if (!runs->empty() && runs->back().first + runs->back().count == first)
            runs->back().count += end - first;
        else
            runs->push_back({first, end - first});
        count += end - first;
        if (end != last + 1) return toEnd ? S_OK : STG_E_DOCFILECORRUPT;
        if (count == sectors) return S_OK;
        sector = next[last];
        // Writers end chains with ENDOFCHAIN, a few with FREESECT.
        if (toEnd && sector > kMaxRegularSector) return S_OK;
    }
}

void ExtentMap::Append(uint64_t offset, uint64_t length) {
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
    auto after = std::upper_bound(starts_.begin(), starts_.end(), pos);
    return static_cast<size_t>(after - starts_.begin()) - 1;
}

uint64_t ExtentMap::FileEnd() const {
    uint64_t end = 0;
    for (const Extent& e : extents_) end = std::max(end, e.offset + e.length);
    return end;
}

HRESULT ExtentMap::Slice(uint64_t from, uint64_t length, ExtentMap* out) const {
    if (from > size_ || length > size_ - from) return STG_E_DOCFILECORRUPT;
    if (length == 0) return S_OK;
    for (size_t i = Find(from); length > 0; ++i) {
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
