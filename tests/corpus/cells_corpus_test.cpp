// Every visible worksheet of every corpus workbook that has reference cells,
// imported and compared cell by cell with what another reader found, after
// this library's conventions: 1900-system dates above day 60 one day lower,
// BIFF8 text as UTF-8, BIFF5 text in the workbook's code page. Each sheet is
// imported twice: as a host that asks for the whole sheet, and as a plain
// host that takes the rectangle the library offers, which must hold every
// cell although many writers record too small a DIMENSIONS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/corpus_compare.h"
#include "support/corpus_reference.h"
#include "support/paths.h"
#include "support/recording_junction.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace tqtest {
namespace {

// Measured: every compared cell agrees (980173 of 980173). The floor leaves
// room for reference quirks in workbooks added later, not for our faults.
constexpr double kAgreementFloor = 0.9995;

void Report(const char* title, const Tally& tally, size_t workbooks) {
    const double share = static_cast<double>(tally.agree) / static_cast<double>(tally.cells);
    std::printf("%s: workbooks %zu, sheets %zu (not compared: %zu hidden or not worksheets, %zu without a sheet "
                "directory, i.e. raw BIFF2-4 files this library refuses; %zu cells)\n",
                title, workbooks, tally.sheets, tally.hidden, tally.unmatched, tally.skippedCells);
    std::printf("reference cells %zu, agree %zu (%.4f%%), extra delivered %zu\n", tally.cells, tally.agree,
                100.0 * share, tally.extra);
    std::vector<std::pair<size_t, std::string>> byCount;
    for (const auto& [reason, examples] : tally.reasons) byCount.emplace_back(examples.size(), reason);
    std::sort(byCount.rbegin(), byCount.rend());
    for (const auto& [count, reason] : byCount) {
        std::printf("  %7zu  %s\n", count, reason.c_str());
        const auto& examples = tally.reasons.at(reason);
        for (size_t i = 0; i < examples.size() && i < 4; ++i) std::printf("             e.g. %s\n", examples[i].c_str());
    }
}

TEST(CellsCorpus, DeliveredCellsAgreeWithTheReference) {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    const std::filesystem::path expected = std::filesystem::path(corpus) / "expected";
    if (!std::filesystem::is_directory(expected)) GTEST_SKIP() << "no reference cells";
    std::vector<std::string> refs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(expected)) {
        const std::string p = entry.path().string();
        if (entry.is_regular_file() && p.size() > 9 && p.compare(p.size() - 9, 9, ".jsonl.gz") == 0) refs.push_back(p);
    }
    std::sort(refs.begin(), refs.end());
    Tally whole, offered;
    size_t workbooks = 0;
    for (const std::string& ref : refs) {
        const std::string rel = ref.substr(expected.string().size() + 1, ref.size() - expected.string().size() - 10);
        const std::string file = corpus + "/files/" + rel;
        if (!std::filesystem::exists(file)) continue;
        std::vector<Json> lines;
        ReadJsonLines(ref, lines);
        CompareWorkbook(file, rel, lines, whole, nullptr, HostRectangle::kWholeSheet);
        CompareWorkbook(file, rel, lines, offered, nullptr, HostRectangle::kOffered);
        ++workbooks;
    }
    ASSERT_GT(whole.cells, 0u);
    Report("whole sheet", whole, workbooks);
    Report("offered rectangle", offered, workbooks);
    std::printf("typing of agreeing cells (reference kind -> CellDataType):\n");
    for (const auto& [pair, count] : whole.typing) std::printf("  %7zu  %s\n", count, pair.c_str());
    EXPECT_GE(static_cast<double>(whole.agree) / static_cast<double>(whole.cells), kAgreementFloor);
    EXPECT_GE(static_cast<double>(offered.agree) / static_cast<double>(offered.cells), kAgreementFloor);
    // Both hosts see the same cells: the offered rectangle loses none.
    EXPECT_EQ(offered.agree, whole.agree);
    EXPECT_EQ(offered.extra, whole.extra);
}

}  // namespace
}  // namespace tqtest
