// Writes compound files (versions 3 and 4) in memory for tests: chosen
// streams, regular and mini-stream placement, sector layouts, DIFAT sectors,
// and deliberate faults patched in after the layout is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tqtest {

struct CfbEntry {
    std::string name;   // ASCII/UTF-8; "Storage/Stream" puts the stream in a storage under the root
    std::string data;
    uint64_t mtime = 0;  // FILETIME of the directory entry
};

enum class CfbLayout {
    Contiguous,   // each chain in one run of sectors
    Interleaved,  // chains take turns, `interleaveChunk` sectors at a time
    Backward,     // each chain's sectors in descending order: every sector its own run
};

enum class CfbFault {
    None,
    BadSignature,
    BadByteOrder,
    BadSectorShift,
    BadMiniSectorShift,
    BadVersion,
    FatLoop,               // the target stream's last sector points back to its first
    ChainOutsideFile,      // the target stream's first sector points past the end of the file
    StartOutsideFile,      // the target stream starts past the end of the file
    DirectoryChainLoop,    // the directory's last sector points back to its first
    DirectoryChainJunk,    // the directory's last sector points past the end of the file
    TreeLoop,              // a sibling link of the root's tree points back to the tree's top
    SizeLargerThanChain,   // the target's size claims two sectors more than its chain holds
    DifatSelfLoop,         // the first DIFAT sector names itself as the next (needs DIFAT sectors)
    TruncateInStream,      // the file ends half-way through the target stream's last sector
    TruncateInFreeSectors, // the file ends inside trailing free sectors (readable)
    HugeStreamSize,        // the target's size is far beyond anything the file can hold
    InconsistentTree,      // the top of the root's tree has its left and right links swapped
    FatCountMismatch,      // the header's FAT sector count is wrong (readable)
    TrailingGarbage,       // bytes after the last sector (readable)
    MiniFatLoop,           // the target (mini) stream's MiniFAT chain loops
    MiniStreamOutside,     // the root's mini stream starts past the end of the file
    DirectoryOutside,      // the first directory sector lies past the end of the file
    HeaderOnly,            // the file stops after the header
};

struct CfbOptions {
    int version = 3;                 // 3: 512-byte sectors, 4: 4096-byte sectors
    uint32_t miniCutoff = 4096;      // written to the header and used for placement
    int headerDifatSlots = 109;      // fewer forces DIFAT sectors for the remaining FAT sectors
    CfbLayout layout = CfbLayout::Contiguous;
    int interleaveChunk = 1;
    int trailingFreeSectors = 0;     // free sectors appended after the last used one
    bool v3SizeHighGarbage = false;  // version 3: high 32 bits of every stream size set to junk
    CfbFault fault = CfbFault::None;
    size_t faultEntry = 0;           // index into the entries of the stream a fault targets
};

// The bytes of a compound file holding `entries` under its root.
std::string BuildCompoundFile(const std::vector<CfbEntry>& entries, const CfbOptions& options = {});

// Whole-file helpers; Write returns false on failure, Read gives "" for a missing file.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);

// Deterministic filler: `size` bytes of a pattern seeded by `seed`, so reads at
// any offset can be checked against the original.
std::string PatternBytes(size_t size, uint32_t seed);

}  // namespace tqtest
