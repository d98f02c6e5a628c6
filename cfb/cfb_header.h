// The 512-byte compound-file header: parsed and checked before anything else
// of the file is trusted.
#pragma once

#include "cfb/cfb_format.h"
#include "tarquell/wintypes.h"

namespace tq::cfb {

struct Header {
    uint16_t majorVersion = 0;  // 3 or 4
    uint32_t sectorShift = 0;   // 9 or 12
    uint32_t fatSectors = 0;    // as the header states it; the DIFAT is what counts
    uint32_t firstDirSector = 0;
    uint32_t firstMiniFatSector = 0;
    uint32_t firstDifatSector = 0;
    uint32_t difatSectors = 0;
    uint32_t difat[kHeaderDifatEntries] = {};

    uint32_t SectorBytes() const { return 1u << sectorShift; }
    // File offset of a regular sector: the header occupies sector "-1".
    uint64_t SectorOffset(uint32_t sector) const { return (static_cast<uint64_t>(sector) + 1) << sectorShift; }
};

// S_OK, or STG_E_INVALIDHEADER when the bytes are not a header this reader
// can trust (signature, byte order, version with its sector size, mini-sector
// size, mini-stream cutoff).
HRESULT ParseHeader(const uint8_t (&bytes)[kHeaderBytes], Header* header);

}  // namespace tq::cfb
