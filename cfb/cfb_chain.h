// Sector chains resolved once into runs of consecutive sectors, and the runs
// turned into file extents a stream reads from without touching the tables
// again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarquell/wintypes.h"

namespace tq::cfb {

struct Run {
    uint32_t first;
    uint32_t count;
};

// Follows `table` from `start` through exactly `sectors` entries: a sector
// outside the table, a sector met twice, or a chain that ends early is
// STG_E_DOCFILECORRUPT. With kWholeChain it follows the chain until an end
// marker, or until a link leaves the table or comes back to a sector already
// taken; only a bad first sector fails.
constexpr uint64_t kWholeChain = UINT64_MAX;
HRESULT WalkChain(const std::vector<uint32_t>& table, uint32_t start, uint64_t sectors, std::vector<Run>* runs);

struct Extent {
    uint64_t offset;  // in the file
    uint64_t length;
};

// A stream's bytes as a list of file extents, in stream order.
class ExtentMap {
public:
    // Adds `length` bytes at `offset`, merging with the last extent when they touch.
    void Append(uint64_t offset, uint64_t length);
    // Stream bytes [from, from + length) as an extent map of their own.
    HRESULT Slice(uint64_t from, uint64_t length, ExtentMap* out) const;

    uint64_t Size() const { return size_; }
    size_t Count() const { return extents_.size(); }
    const Extent& At(size_t i) const { return extents_[i]; }
    uint64_t StartOf(size_t i) const { return starts_[i]; }
    // Index of the extent that holds stream position `pos` (< Size()).
    size_t Find(uint64_t pos) const;
    // One past the last file byte any extent touches.
    uint64_t FileEnd() const;

private:
    std::vector<Extent> extents_;
    std::vector<uint64_t> starts_;
    uint64_t size_ = 0;
};

// The first `bytes` of a chain of regular sectors.
HRESULT RegularExtents(const std::vector<uint32_t>& fat, uint32_t sectorShift, uint32_t start, uint64_t bytes,
                       ExtentMap* out);

// The first `bytes` of a chain of mini sectors, located through the mini stream.
HRESULT MiniExtents(const std::vector<uint32_t>& miniFat, const ExtentMap& miniStream, uint32_t start,
                    uint64_t bytes, ExtentMap* out);

}  // namespace tq::cfb
