/*
 * Builds a compound file image in memory from a list of named streams and can then damage it in
 * one chosen way. Directory nodes are made first, since their number and sizes decide how many
 * sectors each chain needs; placement then numbers the sectors and fills the tables, and
 * serialization turns the result into bytes. A Layout carries all of this between the steps, and a
 * node's index in it is also its directory entry number. Faults come last and patch only the
 * bytes, finding their targets through the still intact Layout.
 */
#include "support/cfb_builder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tqtest {
namespace {

constexpr uint32_t kFree = 0xFFFFFFFFu;
constexpr uint32_t kEnd = 0xFFFFFFFEu;
constexpr uint32_t kFatSect = 0xFFFFFFFDu;
constexpr uint32_t kDifSect = 0xFFFFFFFCu;
// Same bits as kFree, but used for the sibling and child links of directory entries, not in sector
// tables.
constexpr uint32_t kNoStream = 0xFFFFFFFFu;
constexpr size_t kEntrySize = 128;
constexpr size_t kMiniSector = 64;
// The header's list of FAT sectors starts at byte 76, and 76 + 109 * 4 = 512 fills the header
// exactly.
constexpr size_t kHeaderDifat = 109;
constexpr uint32_t kFarAway = 0x00F00000u;  // a sector number no test file reaches

// The Put helpers store little-endian whatever the host's byte order. They overwrite in place, so
// the buffer must already reach past the last byte written.
void Put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put64(std::string& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Expects well-formed UTF-8; a sequence cut off by the end of the text is built from the bytes
// present.
std::u16string Utf8ToUtf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three following bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = U+00E9.
        if (extra > 0) cp = c & (0x3F >> extra);
        for (size_t k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += extra + 1;
        if (cp >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, which splits into
            // D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Covers ASCII and the Latin-1 letters only; other units compare as they stand. 0xF7 is the
// division sign and has no upper case, and 0xFF is left out because its capital lies outside
// Latin-1.
char16_t Upper(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    return c;
}

// The directory's sibling order: shorter names first, then upper-cased units.
bool NameLess(const std::u16string& a, const std::u16string& b) {
    // Length decides before any letter does, so "Z" sorts ahead of "AA".
    if (a.size() != b.size()) return a.size() < b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = Upper(a[i]), y = Upper(b[i]);
        if (x != y) return x < y;
    }
    // Names that differ only in case count as equal, and false for equals is what std::sort
    // requires of its comparison.
    return false;
}

// One directory entry. Links and parent are indexes into the node vector, where 0 is the root. A
// default-constructed Node doubles as an unused directory slot.
struct Node {
    std::u16string name;
    uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    // 1 is black, 0 is red.
    uint8_t color = 1;
    uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    // Stays kEnd for storages and empty streams, which own no sectors.
    uint32_t start = kEnd;
    uint64_t size = 0;
    uint64_t mtime = 0;
    size_t parent = 0;
    // Stays -1 for the root and the storages, which have no data of their own.
    int entry = -1;  // index into the caller's entries
    bool mini = false;
};

using Chains = std::vector<std::vector<uint32_t>>;

// Sector numbers for chains of the given lengths, starting at `base`.
Chains Allocate(const std::vector<size_t>& counts, CfbLayout layout, int chunk, uint32_t base) {
    Chains chains(counts.size());
    uint32_t next = base;
    // Deals sectors out in rounds until a round gives nothing. Counts {3, 1} with chunk 2 and base
    // 10 yield {10, 11, 13} and {12}.
    if (layout == CfbLayout::Interleaved) {
        // A step of zero would end the loop after one round with every chain empty, while callers
        // read the first sector of each non-empty stream.
        size_t step = static_cast<size_t>(std::max(chunk, 1));
        bool any = true;
        while (any) {
            any = false;
            for (size_t c = 0; c < counts.size(); ++c) {
                for (size_t k = 0; k < step && chains[c].size() < counts[c]; ++k) {
                    chains[c].push_back(next++);
                    any = true;
                }
            }
        }
        return chains;
    }
    for (size_t c = 0; c < counts.size(); ++c) {
        for (size_t k = 0; k < counts[c]; ++k) chains[c].push_back(next++);
        // Each chain keeps its own contiguous block but is read from the top down: three sectors
        // from 5 become 7, 6, 5.
        if (layout == CfbLayout::Backward) std::reverse(chains[c].begin(), chains[c].end());
    }
    return chains;
}

// Each sector's slot names its successor: chain 4, 7, 5 sets table[4] = 7, table[7] = 5 and
// table[5] = kEnd. The table must already cover the highest sector; an empty chain changes
// nothing.
void LinkChain(std::vector<uint32_t>& table, const std::vector<uint32_t>& chain) {
    for (size_t i = 0; i < chain.size(); ++i) table[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : kEnd;
}

size_t CeilDiv(size_t a, size_t b) { return (a + b - 1) / b; }

// Gives each storage's children a balanced search tree; the deepest level is
// red so every path from the top meets the same number of black nodes.
uint32_t BuildTree(std::vector<Node>& nodes, std::vector<uint32_t>& ids, size_t lo, size_t hi, int depth,
                   int maxDepth) {
    // The range is half-open, and an empty one becomes the missing link of its parent.
    if (lo >= hi) return kNoStream;
    size_t mid = lo + (hi - lo) / 2;
    uint32_t id = ids[mid];
    nodes[id].left = BuildTree(nodes, ids, lo, mid, depth + 1, maxDepth);
    nodes[id].right = BuildTree(nodes, ids, mid + 1, hi, depth + 1, maxDepth);
    // Four children have maxDepth 2: only the single node at depth 2 is red, the others are black.
    // The depth > 0 test keeps a lone top node black.
    nodes[id].color = (depth == maxDepth && depth > 0) ? 0 : 1;
    return id;
}

// Depth of the deepest level BuildTree reaches by halving, with the top at 0: 7 gives 2, 8 gives
// 3, and no children give -1.
int TreeDepth(size_t count) {
    int depth = -1;
    while (count > 0) {
        count /= 2;
        ++depth;
    }
    return depth;
}

void BuildTrees(std::vector<Node>& nodes) {
    for (size_t parent = 0; parent < nodes.size(); ++parent) {
        if (nodes[parent].type != 1 && nodes[parent].type != 5) continue;
        std::vector<uint32_t> ids;
        // Starts at 1 because the root's own parent field is 0, which would make it a child of
        // itself.
        for (size_t i = 1; i < nodes.size(); ++i)
            if (nodes[i].parent == parent) ids.push_back(static_cast<uint32_t>(i));
        std::sort(ids.begin(), ids.end(),
                  [&](uint32_t a, uint32_t b) { return NameLess(nodes[a].name, nodes[b].name); });
        nodes[parent].child = BuildTree(nodes, ids, 0, ids.size(), 0, TreeDepth(ids.size()));
    }
}

// A name may hold one storage level, "storage/stream". Only the first slash splits it, and a
// storage is created when the first stream inside it turns up.
std::vector<Node> MakeNodes(const std::vector<CfbEntry>& entries, uint32_t miniCutoff) {
    std::vector<Node> nodes(1);
    nodes[0].name = u"Root Entry";
    nodes[0].type = 5;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string name = entries[i].name;
        size_t parent = 0;
        size_t slash = name.find('/');
        if (slash != std::string::npos) {
            std::u16string storage = Utf8ToUtf16(name.substr(0, slash));
            auto found = std::find_if(nodes.begin(), nodes.end(),
                                      [&](const Node& n) { return n.type == 1 && n.name == storage; });
            if (found == nodes.end()) {
                Node s;
                s.name = storage;
                s.type = 1;
                nodes.push_back(s);
                // Parents are kept as indexes because push_back may move the nodes and leaves the
                // iterator from the search unusable.
                parent = nodes.size() - 1;
            } else {
                parent = static_cast<size_t>(found - nodes.begin());
            }
            name = name.substr(slash + 1);
        }
        Node n;
        n.name = Utf8ToUtf16(name);
        n.type = 2;
        n.parent = parent;
        n.entry = static_cast<int>(i);
        n.size = entries[i].data.size();
        n.mtime = entries[i].mtime;
        // A stream of exactly miniCutoff bytes already goes to regular sectors.
        n.mini = n.size < miniCutoff;
        nodes.push_back(n);
    }
    // Must wait until every node exists, since the trees link nodes by index and sort all siblings
    // together.
    BuildTrees(nodes);
    return nodes;
}

// Fields not written here keep the zeros of the caller's buffer.
void WriteEntry(std::string& out, size_t at, const Node& n, bool v3HighGarbage) {
    // The name field is 64 bytes, so 31 units leave room for the terminating null.
    size_t units = std::min<size_t>(n.name.size(), 31);
    for (size_t i = 0; i < units; ++i) Put16(out, at + 2 * i, n.name[i]);
    // The length is in bytes and includes the terminator: a 4-letter name stores 10. An unused
    // slot stores 0.
    Put16(out, at + 64, static_cast<uint16_t>(n.type == 0 ? 0 : 2 * (units + 1)));
    out[at + 66] = static_cast<char>(n.type);
    out[at + 67] = static_cast<char>(n.color);
    Put32(out, at + 68, n.left);
    Put32(out, at + 72, n.right);
    Put32(out, at + 76, n.child);
    Put64(out, at + 108, n.mtime);
    Put32(out, at + 116, n.start);
    uint64_t size = n.size;
    // In files with 512-byte sectors only the low 32 bits of the size count, so a reader must
    // ignore this upper half.
    if (v3HighGarbage) size |= 0xDEADBEEF00000000ull;
    Put64(out, at + 120, size);
}

// Everything about the finished layout that the faults need to patch.
struct Layout {
    size_t sectorSize = 512;
    size_t fatSectors = 0, difatSectors = 0, totalSectors = 0;
    // fat is indexed by sector number, miniFat by 64-byte mini sector number within the mini
    // stream.
    std::vector<uint32_t> fat, miniFat;
    Chains chains;  // 0 directory, 1 MiniFAT, 2 mini stream, 3.. regular streams
    Chains miniChains;
    std::vector<Node> nodes;
    // Entry i here belongs to chains[3 + i] or miniChains[i]; the two lists must stay in step.
    std::vector<size_t> regularNode, miniNode;  // node of each regular / mini chain
    // The header takes up the first sector-sized block, so sector 0 begins at 512 or 4096.
    size_t SectorOffset(uint32_t sector) const { return (static_cast<size_t>(sector) + 1) * sectorSize; }
};

// Places the mini streams first, because the regular chains for the MiniFAT and the mini stream
// are sized from them. The file then runs header, FAT sectors, DIFAT sectors, data.
void PlaceStreams(Layout& l, const CfbOptions& o) {
    std::vector<size_t> miniCounts;
    for (size_t i = 1; i < l.nodes.size(); ++i) {
        const Node& n = l.nodes[i];
        // An empty stream gets no chain, so each chain listed here has a first sector to use as
        // its start.
        if (n.type != 2 || n.size == 0) continue;
        if (n.mini) {
            l.miniNode.push_back(i);
            miniCounts.push_back(CeilDiv(n.size, kMiniSector));
        } else {
            l.regularNode.push_back(i);
        }
    }
    l.miniChains = Allocate(miniCounts, o.layout, o.interleaveChunk, 0);
    size_t miniSectors = 0;
    for (size_t c : miniCounts) miniSectors += c;
    // Rounded up to whole sectors with the spare entries free: 130 mini sectors need 520 bytes, so
    // two 512-byte sectors and 256 entries.
    l.miniFat.assign(CeilDiv(miniSectors * 4, l.sectorSize) * l.sectorSize / 4, kFree);
    for (const auto& chain : l.miniChains) LinkChain(l.miniFat, chain);

    // The first three counts must keep the order documented for Layout::chains, which later code
    // indexes by number.
    std::vector<size_t> counts = {CeilDiv(l.nodes.size() * kEntrySize, l.sectorSize),
                                  CeilDiv(miniSectors * 4, l.sectorSize),
                                  CeilDiv(miniSectors * kMiniSector, l.sectorSize)};
    for (size_t node : l.regularNode) counts.push_back(CeilDiv(l.nodes[node].size, l.sectorSize));
    size_t data = 0;
    for (size_t c : counts) data += c;
    // These sectors are counted but belong to no chain, so their FAT entries stay kFree.
    data += static_cast<size_t>(std::max(o.trailingFreeSectors, 0));

    // The last slot of a DIFAT sector links to the next one, leaving 127 of 128 for FAT sectors at
    // 512 bytes.
    size_t perFat = l.sectorSize / 4, perDifat = perFat - 1;
    size_t slots = static_cast<size_t>(std::clamp(o.headerDifatSlots, 0, 109));
    size_t fat = 0, difat = 0;
    // FAT and DIFAT sectors need FAT entries too, so the counts are repeated until they settle.
    // With 512-byte sectors and 128 data sectors, one FAT sector is tried first, but 128 + 1
    // entries need two, and 130 still fit in two. The counts never shrink, so the loop ends.
    for (;;) {
        size_t needFat = CeilDiv(data + fat + difat, perFat);
        size_t needDifat = needFat > slots ? CeilDiv(needFat - slots, perDifat) : 0;
        if (needFat == fat && needDifat == difat) break;
        fat = needFat;
        difat = needDifat;
    }
    l.fatSectors = fat;
    l.difatSectors = difat;
    l.totalSectors = fat + difat + data;
    l.chains = Allocate(counts, o.layout, o.interleaveChunk, static_cast<uint32_t>(fat + difat));
    l.fat.assign(fat * perFat, kFree);
    // The FAT also describes itself: its sectors and the DIFAT's carry their own markers instead
    // of links.
    for (size_t i = 0; i < fat; ++i) l.fat[i] = kFatSect;
    for (size_t i = 0; i < difat; ++i) l.fat[fat + i] = kDifSect;
    for (const auto& chain : l.chains) LinkChain(l.fat, chain);

    for (size_t i = 0; i < l.miniNode.size(); ++i) l.nodes[l.miniNode[i]].start = l.miniChains[i][0];
    for (size_t i = 0; i < l.regularNode.size(); ++i) l.nodes[l.regularNode[i]].start = l.chains[3 + i][0];
    // The root entry's start and size describe the mini stream that holds all the small streams.
    l.nodes[0].start = l.chains[2].empty() ? kEnd : l.chains[2][0];
    l.nodes[0].size = miniSectors * kMiniSector;
}

// Lays bytes out in chain order, wherever those sectors lie. Each replacement has equal length, so
// the file size holds and the rest of the last sector stays zero.
void WriteSectorBytes(std::string& out, const Layout& l, const std::vector<uint32_t>& chain, const std::string& bytes) {
    for (size_t i = 0; i < chain.size(); ++i) {
        size_t from = i * l.sectorSize;
        if (from >= bytes.size()) break;
        size_t n = std::min(l.sectorSize, bytes.size() - from);
        out.replace(l.SectorOffset(chain[i]), n, bytes, from, n);
    }
}

std::string TableBytes(const std::vector<uint32_t>& table) {
    std::string bytes(table.size() * 4, '\0');
    for (size_t i = 0; i < table.size(); ++i) Put32(bytes, 4 * i, table[i]);
    return bytes;
}

void WriteHeader(std::string& out, const Layout& l, const CfbOptions& o) {
    static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(kSignature[i]);
    Put16(out, 24, 0x003E);
    Put16(out, 26, static_cast<uint16_t>(o.version == 4 ? 4 : 3));
    Put16(out, 28, 0xFFFE);
    // Sector sizes are stored as powers of two: 9 for 512, 12 for 4096, and 6 below for the
    // 64-byte mini sector.
    Put16(out, 30, static_cast<uint16_t>(o.version == 4 ? 12 : 9));
    Put16(out, 32, 6);
    // The directory sector count is used only by version 4; version 3 requires zero here.
    Put32(out, 40, o.version == 4 ? static_cast<uint32_t>(l.chains[0].size()) : 0);
    Put32(out, 44, static_cast<uint32_t>(l.fatSectors));
    Put32(out, 48, l.chains[0][0]);
    Put32(out, 56, o.miniCutoff);
    Put32(out, 60, l.chains[1].empty() ? kEnd : l.chains[1][0]);
    Put32(out, 64, static_cast<uint32_t>(l.chains[1].size()));
    // DIFAT sectors directly follow the FAT sectors, so the first one's number equals the FAT
    // sector count.
    Put32(out, 68, l.difatSectors > 0 ? static_cast<uint32_t>(l.fatSectors) : kEnd);
    Put32(out, 72, static_cast<uint32_t>(l.difatSectors));
    size_t slots = static_cast<size_t>(std::clamp(o.headerDifatSlots, 0, 109));
    for (size_t i = 0; i < kHeaderDifat; ++i)
        Put32(out, 76 + 4 * i, i < slots && i < l.fatSectors ? static_cast<uint32_t>(i) : kFree);
}

// Lists the FAT sectors that did not fit the header. fatIndex runs on from sector to sector: with
// 109 header slots and 512-byte sectors, the first lists 109 to 235 and the second starts at 236.
void WriteDifat(std::string& out, const Layout& l, const CfbOptions& o) {
    size_t slots = static_cast<size_t>(std::clamp(o.headerDifatSlots, 0, 109));
    size_t perDifat = l.sectorSize / 4 - 1;
    size_t fatIndex = slots;
    for (size_t d = 0; d < l.difatSectors; ++d) {
        uint32_t sector = static_cast<uint32_t>(l.fatSectors + d);
        size_t at = l.SectorOffset(sector);
        for (size_t k = 0; k < perDifat; ++k, ++fatIndex)
            Put32(out, at + 4 * k, fatIndex < l.fatSectors ? static_cast<uint32_t>(fatIndex) : kFree);
        Put32(out, at + 4 * perDifat, d + 1 < l.difatSectors ? sector + 1 : kEnd);
    }
}

std::string MiniStreamBytes(const Layout& l, const std::vector<CfbEntry>& entries) {
    size_t miniSectors = 0;
    for (const auto& chain : l.miniChains) miniSectors += chain.size();
    std::string bytes(miniSectors * kMiniSector, '\0');
    for (size_t i = 0; i < l.miniNode.size(); ++i) {
        const std::string& data = entries[static_cast<size_t>(l.nodes[l.miniNode[i]].entry)].data;
        const auto& chain = l.miniChains[i];
        for (size_t k = 0; k < chain.size(); ++k) {
            size_t from = k * kMiniSector;
            // The last mini sector is usually only part full; its tail keeps the zero fill.
            size_t n = std::min(kMiniSector, data.size() - from);
            bytes.replace(chain[k] * kMiniSector, n, data, from, n);
        }
    }
    return bytes;
}

std::string Serialize(const Layout& l, const std::vector<CfbEntry>& entries, const CfbOptions& o) {
    // One block more than the sectors, for the header.
    std::string out((l.totalSectors + 1) * l.sectorSize, '\0');
    WriteHeader(out, l, o);
    std::string fat = TableBytes(l.fat);
    for (size_t i = 0; i < l.fatSectors; ++i)
        out.replace(l.SectorOffset(static_cast<uint32_t>(i)), l.sectorSize, fat, i * l.sectorSize, l.sectorSize);
    WriteDifat(out, l, o);

    std::string dir(l.chains[0].size() * l.sectorSize, '\0');
    for (size_t i = 0; i < dir.size() / kEntrySize; ++i) {
        // Slots past the last node are still written, so that their links read as "none" rather
        // than as entry 0. Five nodes in 512-byte sectors fill two sectors and leave three such
        // slots.
        Node empty;
        const Node& n = i < l.nodes.size() ? l.nodes[i] : empty;
        WriteEntry(dir, i * kEntrySize, n, o.v3SizeHighGarbage && o.version != 4 && n.type == 2);
    }
    WriteSectorBytes(out, l, l.chains[0], dir);
    WriteSectorBytes(out, l, l.chains[1], TableBytes(l.miniFat));
    WriteSectorBytes(out, l, l.chains[2], MiniStreamBytes(l, entries));
    for (size_t i = 0; i < l.regularNode.size(); ++i)
        WriteSectorBytes(out, l, l.chains[3 + i], entries[static_cast<size_t>(l.nodes[l.regularNode[i]].entry)].data);
    return out;
}

// --- faults -----------------------------------------------------------------

size_t DirEntryOffset(const Layout& l, size_t node) {
    // Goes through the directory chain because its sectors may be scattered. At 512 bytes a sector
    // holds 4 entries, so node 5 is entry 1 of the chain's second sector.
    size_t perSector = l.sectorSize / kEntrySize;
    return l.SectorOffset(l.chains[0][node / perSector]) + (node % perSector) * kEntrySize;
}

// Storages take node numbers too, so the caller's entry index has to be looked up. Without a match
// the root is returned, and faults that patch a directory entry then hit the root.
size_t TargetNode(const Layout& l, const CfbOptions& o) {
    for (size_t i = 1; i < l.nodes.size(); ++i)
        if (l.nodes[i].entry == static_cast<int>(o.faultEntry)) return i;
    return 0;
}

// Returns null for the root, for storages and for empty streams; faults that need a chain then do
// nothing.
const std::vector<uint32_t>* TargetChain(const Layout& l, size_t node, bool* mini) {
    for (size_t i = 0; i < l.regularNode.size(); ++i)
        if (l.regularNode[i] == node) {
            *mini = false;
            return &l.chains[3 + i];
        }
    for (size_t i = 0; i < l.miniNode.size(); ++i)
        if (l.miniNode[i] == node) {
            *mini = true;
            return &l.miniChains[i];
        }
    return nullptr;
}

// Rewrites one entry of the FAT (or MiniFAT) in the serialized file.
void PatchTable(std::string& out, const Layout& l, bool mini, uint32_t index, uint32_t value) {
    size_t per = l.sectorSize / 4;
    // FAT sectors sit at the front, so their index is their sector number, while MiniFAT sectors
    // must be found through their chain.
    uint32_t sector = mini ? l.chains[1][index / per] : static_cast<uint32_t>(index / per);
    Put32(out, l.SectorOffset(sector) + 4 * (index % per), value);
}

// File offset of byte `pos` of a stream laid out in `chain`.
size_t StreamByteOffset(const Layout& l, const std::vector<uint32_t>& chain, bool mini, size_t pos) {
    if (!mini) return l.SectorOffset(chain[pos / l.sectorSize]) + pos % l.sectorSize;
    // A mini stream byte is located twice, first in the mini stream and then in the file. Mini
    // sector 9, byte 10 is mini stream byte 586, which is byte 74 of that stream's second 512-byte
    // sector.
    size_t inMini = chain[pos / kMiniSector] * kMiniSector + pos % kMiniSector;
    return l.SectorOffset(l.chains[2][inMini / l.sectorSize]) + inMini % l.sectorSize;
}

void ApplyFault(std::string& out, const Layout& l, const CfbOptions& o) {
    size_t node = TargetNode(l, o);
    bool mini = false;
    const std::vector<uint32_t>* chain = TargetChain(l, node, &mini);
    size_t entryAt = DirEntryOffset(l, node);
    uint32_t unit = static_cast<uint32_t>(mini ? kMiniSector : l.sectorSize);
    switch (o.fault) {
        case CfbFault::None:
            break;
        case CfbFault::BadSignature:
            out[0] = 'X';
            break;
        case CfbFault::BadByteOrder:
            Put16(out, 28, 0xFEFF);
            break;
        case CfbFault::BadSectorShift:
            Put16(out, 30, 10);
            break;
        case CfbFault::BadMiniSectorShift:
            Put16(out, 32, 7);
            break;
        case CfbFault::BadVersion:
            Put16(out, 26, 5);
            break;
        case CfbFault::FatLoop:
        case CfbFault::MiniFatLoop:
            // The second-last link goes back to the start, so chain a, b, c reads a, b, a, b and
            // never reaches c. Both loop faults share this; the target stream's size decides which
            // table is patched.
            if (chain != nullptr && chain->size() >= 2)
                PatchTable(out, l, mini, (*chain)[chain->size() - 2], (*chain)[0]);
            break;
        case CfbFault::ChainOutsideFile:
            if (chain != nullptr && chain->size() >= 2) PatchTable(out, l, mini, (*chain)[0], kFarAway);
            break;
        case CfbFault::StartOutsideFile:
            Put32(out, entryAt + 116, kFarAway);
            break;
        case CfbFault::DirectoryChainLoop:
            // With a single directory sector this makes the sector link to itself.
            PatchTable(out, l, false, l.chains[0].back(), l.chains[0][0]);
            break;
        case CfbFault::DirectoryChainJunk:
            PatchTable(out, l, false, l.chains[0].back(), kFarAway);
            break;
        case CfbFault::TreeLoop: {
            // Follows the right links to the last sibling and points it back at the top. The root
            // must have at least one child.
            uint32_t top = l.nodes[0].child, last = top;
            while (l.nodes[last].right != kNoStream) last = l.nodes[last].right;
            Put32(out, DirEntryOffset(l, last) + 72, top);
            break;
        }
        case CfbFault::SizeLargerThanChain:
            // Two units exceed whatever slack the last sector has: 100 bytes in two mini sectors,
            // 128 bytes of room, are declared as 228.
            Put32(out, entryAt + 120, static_cast<uint32_t>(l.nodes[node].size + 2 * unit));
            break;
        case CfbFault::DifatSelfLoop:
            if (l.difatSectors > 0) {
                uint32_t first = static_cast<uint32_t>(l.fatSectors);
                Put32(out, l.SectorOffset(first) + l.sectorSize - 4, first);
                // The count is raised as well, so that a reader trusting it follows the self-link
                // at least once. Files without DIFAT sectors stay unchanged.
                Put32(out, 72, static_cast<uint32_t>(l.difatSectors + 1));
            }
            break;
        case CfbFault::TruncateInStream:
            // The stream's last byte is the first one missing. A chain exists only for a non-empty
            // stream, so size - 1 cannot wrap.
            if (chain != nullptr) out.resize(StreamByteOffset(l, *chain, mini, l.nodes[node].size - 1));
            break;
        case CfbFault::TruncateInFreeSectors:
            // Removes half of the file's last sector, which is unused only if trailingFreeSectors
            // was set.
            out.resize(out.size() - l.sectorSize / 2);
            break;
        case CfbFault::HugeStreamSize:
            // Version 3 gets a value that fits the low 32 bits, the only part of the size its
            // readers use.
            Put64(out, entryAt + 120, o.version == 4 ? 0x7FFFFFFFFFFFFFF0ull : 0xFFFFFFF0ull);
            break;
        case CfbFault::InconsistentTree: {
            uint32_t top = l.nodes[0].child;
            size_t at = DirEntryOffset(l, top);
            // Swapping the top node's children keeps every entry linked but breaks the sort order,
            // so a search by name goes down the wrong side.
            Put32(out, at + 68, l.nodes[top].right);
            Put32(out, at + 72, l.nodes[top].left);
            break;
        }
        case CfbFault::FatCountMismatch:
            Put32(out, 44, static_cast<uint32_t>(l.fatSectors + 3));
            break;
        case CfbFault::TrailingGarbage:
            // 777 is no multiple of a sector size, so the file ends inside a sector.
            out.append(777, '\xAB');
            break;
        case CfbFault::MiniStreamOutside:
            // The root's start field locates the mini stream, so every small stream loses its data
            // at once.
            Put32(out, DirEntryOffset(l, 0) + 116, kFarAway);
            break;
        case CfbFault::DirectoryOutside:
            Put32(out, 48, kFarAway);
            break;
        case CfbFault::HeaderOnly:
            out.resize(512);
            break;
    }
}

}  // namespace

std::string BuildCompoundFile(const std::vector<CfbEntry>& entries, const CfbOptions& options) {
    Layout l;
    // Any version other than 4 is built as version 3, here and in the header.
    l.sectorSize = options.version == 4 ? 4096 : 512;
    l.nodes = MakeNodes(entries, options.miniCutoff);
    PlaceStreams(l, options);
    std::string out = Serialize(l, entries, options);
    ApplyFault(out, l, options);
    return out;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    // Binary mode keeps line-feed bytes from being expanded on Windows; an existing file is
    // replaced.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!file) return {};
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Repeatable filler from a xorshift generator: the same seed gives the same bytes, and a shorter
// result is a prefix of a longer one.
std::string PatternBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // The + 1 gives seed 0 a non-zero state; from zero the shifts would produce nothing but zeros.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x & 0xFF);
    }
    return bytes;
}

}  // namespace tqtest
