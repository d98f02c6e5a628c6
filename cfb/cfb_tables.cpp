#include "cfb/cfb_tables.h"

#include <algorithm>

#include "cfb/cfb_chain.h"

namespace tq::cfb {

namespace {

// Table entries read as they lie in the file, put in the host's byte order.
void FromLittleEndian(uint32_t* entries, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (size_t k = 0; k < count; ++k) entries[k] = __builtin_bswap32(entries[k]);
#else
    (void)entries;
    (void)count;
#endif
}

bool IsRegular(uint32_t sector, uint64_t sectorsInFile) {
    return sector <= kMaxRegularSector && sector < sectorsInFile;
}

// FAT sector numbers in FAT order: the header's list up to its first free
// slot, then the DIFAT chain's. The list ends at the first DIFAT-sector entry
// that is not a sector of the file, so a stated FAT size that disagrees with
// the DIFAT does not matter.
HRESULT CollectFatSectors(const Source& source, const Header& header, std::vector<uint32_t>* out) {
    uint64_t inFile = SectorsInFile(header, source.Size());
    for (uint32_t sector : header.difat) {
        if (!IsRegular(sector, inFile)) break;
        out->push_back(sector);
    }
    uint32_t perSector = header.SectorBytes() / 4 - 1;
    std::vector<uint8_t> block(header.SectorBytes());
    std::vector<bool> seen(static_cast<size_t>(inFile), false);
    for (uint32_t difat = header.firstDifatSector; IsRegular(difat, inFile);) {
        if (seen[difat]) return STG_E_DOCFILECORRUPT;
        seen[difat] = true;
        size_t got = source.ReadAt(header.SectorOffset(difat), block.data(), block.size());
        if (got < block.size()) return S_OK;
        for (uint32_t i = 0; i < perSector; ++i) {
            uint32_t sector = Le32(block.data() + 4 * i);
            if (!IsRegular(sector, inFile) || out->size() >= inFile) return S_OK;
            out->push_back(sector);
        }
        difat = Le32(block.data() + 4 * perSector);
    }
    return S_OK;
}

}  // namespace

uint64_t SectorsInFile(const Header& header, uint64_t fileBytes) {
    uint64_t first = header.SectorOffset(0);
    if (fileBytes <= first) return 0;
    return (fileBytes - first + header.SectorBytes() - 1) >> header.sectorShift;
}

HRESULT LoadFat(const Source& source, const Header& header, std::vector<uint32_t>* fat) {
    std::vector<uint32_t> sectors;
    HRESULT hr = CollectFatSectors(source, header, &sectors);
    if (FAILED(hr)) return hr;
    uint64_t inFile = SectorsInFile(header, source.Size());
    uint64_t perSector = header.SectorBytes() / 4;
    uint64_t entries = std::min<uint64_t>(sectors.size() * perSector, inFile);
    // Sectors come straight into the table: a read cut short by the end of
    // the file leaves the rest of it free.
    fat->assign(static_cast<size_t>(entries), kFreeSector);
    for (size_t i = 0; i < sectors.size() && i * perSector < entries;) {
        // Consecutive FAT sectors (the usual layout) come in with one read.
        size_t run = 1;
        while (i + run < sectors.size() && sectors[i + run] == sectors[i] + run && run < 256) ++run;
        const uint64_t base = i * perSector;
        const uint64_t count = std::min<uint64_t>(run * perSector, entries - base);
        uint32_t* const slots = fat->data() + base;
        source.ReadAt(header.SectorOffset(sectors[i]), slots, static_cast<size_t>(count) * 4);
        FromLittleEndian(slots, static_cast<size_t>(count));
        i += run;
    }
    return S_OK;
}

HRESULT ReadWholeChain(const Source& source, const Header& header, const std::vector<uint32_t>& fat,
                       uint32_t start, std::vector<uint8_t>* bytes) {
    std::vector<Run> runs;
    HRESULT hr = WalkChain(fat, start, kWholeChain, &runs);
    if (FAILED(hr)) return hr;
    uint64_t total = 0;
    for (const Run& run : runs) total += static_cast<uint64_t>(run.count) << header.sectorShift;
    bytes->assign(static_cast<size_t>(total), 0);
    uint64_t at = 0;
    for (const Run& run : runs) {
        uint64_t length = static_cast<uint64_t>(run.count) << header.sectorShift;
        // A last sector cut short by the end of the file keeps its zero fill.
        source.ReadAt(header.SectorOffset(run.first), bytes->data() + at, static_cast<size_t>(length));
        at += length;
    }
    return S_OK;
}

HRESULT LoadMiniFat(const Source& source, const Header& header, const std::vector<uint32_t>& fat,
                    std::vector<uint32_t>* miniFat) {
    miniFat->clear();
    if (header.firstMiniFatSector > kMaxRegularSector) return S_OK;
    std::vector<uint8_t> bytes;
    HRESULT hr = ReadWholeChain(source, header, fat, header.firstMiniFatSector, &bytes);
    if (FAILED(hr)) return hr;
    miniFat->resize(bytes.size() / 4);
    for (size_t i = 0; i < miniFat->size(); ++i) (*miniFat)[i] = Le32(bytes.data() + 4 * i);
    return S_OK;
}

}  // namespace tq::cfb
