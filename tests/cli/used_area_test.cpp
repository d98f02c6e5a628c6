// The command line on workbooks whose DIMENSIONS records understate the
// sheet: `sheets` shows the used area and `cat`, without a range, writes
// every cell, as a user runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

using tqcli_test::ProgramResult;
using tqcli_test::RunTarquell;

const std::string kFixtures = TQ_CLI_FIXTURES;

TEST(UsedAreaCli, SheetsAndCatGiveTheCellsBeyondDimensions) {
    const ProgramResult sheets = RunTarquell({"sheets", "understated.xls"}, kFixtures);
    ASSERT_EQ(sheets.exitCode, 0) << sheets.err;
    EXPECT_EQ(sheets.out, "0\tBlock\tA1:D3\t3x4\n1\tSparse\tA2:E6\t5x5\n");

    struct Case {
        const char* sheet;
        const char* csv;
    };
    const Case cases[] = {
        {"Block", "0,1,2,3\r\n10,11,12,13\r\n20,21,22,23\r\n"},
        {"Sparse", ",,,,\r\n,1,,,\r\n,,TRUE,,\r\n,,,,\r\n,,5,6,7\r\nlast,,,,\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        const ProgramResult cat = RunTarquell({"cat", "understated.xls", "--sheet", c.sheet}, kFixtures);
        ASSERT_EQ(cat.exitCode, 0) << cat.err;
        EXPECT_EQ(cat.out, c.csv);
    }
}

}  // namespace
