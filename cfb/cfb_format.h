// Constants and little-endian field access of the Compound File Binary format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tq::cfb {

constexpr uint32_t kMaxRegularSector = 0xFFFFFFFAu;
constexpr uint32_t kDifatSector = 0xFFFFFFFCu;
constexpr uint32_t kFatSector = 0xFFFFFFFDu;
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kFreeSector = 0xFFFFFFFFu;
// Same bit pattern as kFreeSector; a directory link is compared with this one, a sector table
// entry with the other.
constexpr uint32_t kNoStream = 0xFFFFFFFFu;

constexpr size_t kHeaderBytes = 512;
constexpr size_t kHeaderDifatEntries = 109;
constexpr size_t kDirEntryBytes = 128;
constexpr uint32_t kMiniSectorShift = 6;
// 1 << 6 is 64 bytes, so a 100-byte stream takes two mini sectors.
constexpr uint32_t kMiniSectorBytes = 1u << kMiniSectorShift;
constexpr uint32_t kMiniStreamCutoff = 4096;
constexpr size_t kMaxNameUnits = 31;  // without the terminating NUL

constexpr uint8_t kTypeUnused = 0;
constexpr uint8_t kTypeStorage = 1;
constexpr uint8_t kTypeStream = 2;
constexpr uint8_t kTypeRoot = 5;

// Built by shifts, so neither host byte order nor alignment matters: bytes 34 12 give 0x1234.
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
    // Each byte is widened to unsigned first; as an int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

}  // namespace tq::cfb
