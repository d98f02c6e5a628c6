// Writes the compound-file fuzz seeds: small files of each version and
// layout, with regular and mini streams, and a few with faults the reader
// must refuse, so the fuzzer starts next to every check.
#include <cstdio>
#include <string>
#include <vector>

#include "support/cfb_builder.h"

using namespace tqtest;

namespace {

// The compound-file format keeps streams under 4096 bytes in the mini stream. Callers pass 4096 or
// more for "Workbook", which puts it in regular sectors, while the other entries stay small or
// empty; one file thus covers both kinds.
std::vector<CfbEntry> Entries(size_t regular) {
    return {{"Workbook", PatternBytes(regular, 1), 0x01D0000012345678ull},
            {"\x05SummaryInformation", PatternBytes(200, 2), 0},
            {"Book", PatternBytes(64, 3), 0},
            {"Empty", "", 0},
            {"_VBA_PROJECT_CUR/VBA", PatternBytes(90, 4), 0}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_cfb_seeds <output dir>\n");
        return 2;
    }
    std::string dir = argv[1];
    struct Seed {
        const char* name;
        int version;
        CfbLayout layout;
        CfbFault fault;
        // The format's header has room for 109 FAT sector positions; a smaller number here pushes
        // the FAT's positions out into DIFAT sectors.
        int headerDifatSlots;
        size_t regular;
    };
    // Sizes are chosen to give chains of several sectors: 5000 bytes take ten 512-byte sectors in
    // version 3, and 9000 take three 4096-byte ones in version 4. The 4096 row sits exactly on the
    // mini stream limit.
    const Seed seeds[] = {
        {"v3_contiguous", 3, CfbLayout::Contiguous, CfbFault::None, 109, 5000},
        {"v3_interleaved", 3, CfbLayout::Interleaved, CfbFault::None, 109, 6000},
        {"v3_backward", 3, CfbLayout::Backward, CfbFault::None, 109, 4600},
        {"v3_difat", 3, CfbLayout::Contiguous, CfbFault::None, 0, 4100},
        {"v3_tree_out_of_order", 3, CfbLayout::Contiguous, CfbFault::InconsistentTree, 109, 4096},
        {"v3_fat_loop", 3, CfbLayout::Contiguous, CfbFault::FatLoop, 109, 5000},
        {"v3_size_beyond_chain", 3, CfbLayout::Interleaved, CfbFault::SizeLargerThanChain, 109, 5000},
        {"v3_tree_loop", 3, CfbLayout::Contiguous, CfbFault::TreeLoop, 109, 5000},
        {"v3_directory_loop", 3, CfbLayout::Contiguous, CfbFault::DirectoryChainLoop, 109, 5000},
        {"v3_mini_loop", 3, CfbLayout::Contiguous, CfbFault::MiniFatLoop, 109, 5000},
        {"v4_contiguous", 4, CfbLayout::Contiguous, CfbFault::None, 109, 9000},
        {"v4_backward", 4, CfbLayout::Backward, CfbFault::None, 1, 9000},
    };
    for (const Seed& s : seeds) {
        CfbOptions options;
        options.version = s.version;
        options.layout = s.layout;
        options.fault = s.fault;
        options.headerDifatSlots = s.headerDifatSlots;
        // A mini FAT loop needs a stream that lives in the mini stream: entry 1, with 200 bytes.
        // Entry 0 is too large for that and takes the other faults.
        options.faultEntry = s.fault == CfbFault::MiniFatLoop ? 1 : 0;
        if (!WriteFileBytes(dir + "/" + s.name + ".cfb", BuildCompoundFile(Entries(s.regular), options))) {
            std::fprintf(stderr, "cannot write %s/%s.cfb\n", dir.c_str(), s.name);
            return 1;
        }
    }
    return 0;
}
