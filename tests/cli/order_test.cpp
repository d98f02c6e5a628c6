// Cells that do not come in row order: the table is the same as from the
// same cells in order, whatever the format and wherever it goes. The output
// is written as the rows complete, so the late cells of order.xls come after
// more than a megabyte has gone out and must be taken back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

using tqcli_test::ProgramResult;
using tqcli_test::ReadFile;
using tqcli_test::RunTarquell;
using tqcli_test::TempDir;

const std::string kFixtures = TQ_CLI_FIXTURES;

ProgramResult Cat(const std::string& sheet, std::vector<std::string> options) {
    std::vector<std::string> args = {"cat", "order.xls", "--sheet", sheet};
    args.insert(args.end(), options.begin(), options.end());
    return RunTarquell(args, kFixtures);
}

TEST(OutOfOrder, SameTableAsTheSortedCellsInEveryFormat) {
    const std::vector<std::vector<std::string>> variants = {
        {}, {"--header"}, {"--format", "tsv"}, {"--format", "json"}, {"--format", "json", "--header"},
        {"--format", "jsonl", "--header"}, {"--range", "A2:C301", "--start", "2,1"},
    };
    for (const auto& options : variants) {
        ProgramResult sorted = Cat("Sorted", options);
        ASSERT_EQ(sorted.exitCode, 0) << sorted.err;
        ASSERT_GT(sorted.out.size(), 1000000u);
        for (const char* sheet : {"Columns", "Late", "Swapped"}) {
            ProgramResult shuffled = Cat(sheet, options);
            EXPECT_EQ(shuffled.exitCode, 0) << shuffled.err;
            EXPECT_EQ(shuffled.err, "");
            EXPECT_TRUE(shuffled.out == sorted.out) << sheet << " " << ::testing::PrintToString(options);
        }
    }
}

TEST(OutOfOrder, OutputFileHoldsOnlyTheTableMadeAgain) {
    TempDir outDir;
    std::string out = outDir.Path() + "/late.csv";
    tqcli_test::WriteFileText(out, "old\n");
    ProgramResult result = Cat("Late", {"-o", out});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(ReadFile(out) == Cat("Sorted", {}).out);
    EXPECT_EQ(outDir.Entries(), std::vector<std::string>{"late.csv"});
}

}  // namespace
