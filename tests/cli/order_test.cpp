// The table is written as its rows complete, through a temporary file.
// Cells that do not come in row order give the same table as the same cells
// in order, whatever the format and wherever it goes (the late cells of
// order.xls come after more than a megabyte has gone out and must be taken
// back); an import that fails after a megabyte leaves nothing anywhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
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

TEST(LateFailure, NothingReachesStdoutAFileOrAPipe) {
    ProgramResult toStdout = RunTarquell({"cells", "late_failure.xls"}, kFixtures);
    EXPECT_EQ(toStdout.exitCode, 7);
    EXPECT_EQ(toStdout.out, "");
    EXPECT_EQ(toStdout.err,
              "tarquell: late_failure.xls: damaged workbook: a cell refers to a shared string that the workbook "
              "does not have (HRESULT 0x80030109)\n");

    TempDir outDir;
    std::string file = outDir.Path() + "/keep.csv";
    tqcli_test::WriteFileText(file, "old\n");
    EXPECT_EQ(RunTarquell({"cat", "late_failure.xls", "-o", file}, kFixtures).exitCode, 7);
    EXPECT_EQ(ReadFile(file), "old\n");

    std::string fifo = outDir.Path() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        int fd = ::open(fifo.c_str(), O_RDONLY);
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
        if (fd >= 0) ::close(fd);
    });
    EXPECT_EQ(RunTarquell({"cat", "late_failure.xls", "-o", fifo}, kFixtures).exitCode, 7);
    reader.join();
    EXPECT_EQ(received, "");
    std::vector<std::string> left = outDir.Entries();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"keep.csv", "pipe"}));
}

}  // namespace
