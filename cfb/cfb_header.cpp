#include "cfb/cfb_header.h"

#include <cstring>

namespace tq::cfb {

namespace {
const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint16_t kByteOrderMark = 0xFFFE;
// Some writers store the mark byte-swapped; the format itself is always
// little-endian, so that mark is accepted as other readers accept it.
constexpr uint16_t kSwappedByteOrderMark = 0xFEFF;
}  // namespace

HRESULT ParseHeader(const uint8_t (&bytes)[kHeaderBytes], Header* header) {
    if (std::memcmp(bytes, kSignature, sizeof kSignature) != 0) return STG_E_INVALIDHEADER;
    uint16_t mark = Le16(bytes + 28);
    if (mark != kByteOrderMark && mark != kSwappedByteOrderMark) return STG_E_INVALIDHEADER;
    uint16_t major = Le16(bytes + 26);
    uint16_t shift = Le16(bytes + 30);
    // Each version has exactly one sector size; anything else would size
    // every later read from an untrusted shift.
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return STG_E_INVALIDHEADER;
    if (Le16(bytes + 32) != kMiniSectorShift) return STG_E_INVALIDHEADER;
    if (Le32(bytes + 56) != kMiniStreamCutoff) return STG_E_INVALIDHEADER;

    header->majorVersion = major;
    header->sectorShift = shift;
    header->fatSectors = Le32(bytes + 44);
    header->firstDirSector = Le32(bytes + 48);
    header->firstMiniFatSector = Le32(bytes + 60);
    header->firstDifatSector = Le32(bytes + 68);
    header->difatSectors = Le32(bytes + 72);
    for (size_t i = 0; i < kHeaderDifatEntries; ++i) header->difat[i] = Le32(bytes + 76 + 4 * i);
    return S_OK;
}

}  // namespace tq::cfb
