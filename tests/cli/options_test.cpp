// The command line as the parser reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

using namespace tqcli;

// Checks the parser in-process: each test hands Parse an argument list and looks at the ok flag,
// the Options fields or the exact error text. Parse puts a program name in front, as argv[0] is
// not an argument, and passes pointers into its own copy of the strings. Those strings are gone
// once it returns, so a result must not refer to them.
ParsedCommandLine Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tarquell");
    std::vector<const char*> argv;
    // The pointers are taken only once args has its final size; a later insert could move the
    // strings and leave argv dangling.
    for (const std::string& a : args) argv.push_back(a.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, ValuesInlineOrSeparateAndOptionsOnEitherSideOfTheFile) {
    ParsedCommandLine p = Parse({"cat", "--sheet=Notes", "book.xls", "--range", "B2:A1", "--header",
                                 "--format=jsonl", "--start", "3,4", "-o", "out.json", "--limit=10,20"});
    ASSERT_TRUE(p.ok) << p.error;
    const Options& o = p.options;
    EXPECT_EQ(o.command, Command::kCat);
    EXPECT_EQ(o.file, "book.xls");
    EXPECT_TRUE(o.haveSheet);
    EXPECT_EQ(o.sheet, "Notes");
    EXPECT_TRUE(o.haveRange);
    // The corners come swapped, B2:A1, and are put in order: columns A to B are 0 to 1 and rows 1
    // to 2 are 0 to 1, both ends included.
    EXPECT_EQ(o.range.left, 0);
    EXPECT_EQ(o.range.right, 1);
    EXPECT_EQ(o.range.top, 0);
    EXPECT_EQ(o.range.bottom, 1);
    EXPECT_TRUE(o.header);
    EXPECT_EQ(o.format, OutputFormat::kJsonl);
    EXPECT_EQ(o.startRow, 3);
    EXPECT_EQ(o.startCol, 4);
    EXPECT_EQ(o.output, "out.json");
    EXPECT_EQ(o.limitRows, 10);
    EXPECT_EQ(o.limitCols, 20);
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
    ParsedCommandLine p = Parse({"sheets", "--", "-odd-name.xls"});
    // The name starts with a dash, so it counts as the file only because of the "--" before it.
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.file, "-odd-name.xls");
}

TEST(CommandLine, HelpNeedsNoFile) {
    ParsedCommandLine p = Parse({"cells", "--help"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.options.help);
    EXPECT_EQ(p.options.command, Command::kCells);
}

TEST(CommandLine, Refusals) {
    // A start may be zero but a limit may not: 0,0 is offered as a good start, while 0,5 is
    // refused as a limit.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"info", "a.xls", "--sheet", "1"}, "unknown option '--sheet' for info"},
        {{"cells", "a.xls", "--format", "csv"}, "unknown option '--format' for cells"},
        {{"cat", "a.xls", "--sheet"}, "option --sheet needs a value"},
        {{"cat", "a.xls", "--header=yes"}, "option --header takes no value"},
        {{"cat", "a.xls", "--format", "xml"}, "unknown format 'xml': expected csv, tsv, json or jsonl"},
        {{"cat", "a.xls", "--start", "1"}, "bad start '1': expected ROW,COL, 0-based, such as 0,0"},
        {{"cat", "a.xls", "--start", "1048576,0"}, "bad start '1048576,0': expected ROW,COL, 0-based, such as 0,0"},
        {{"cat", "a.xls", "--limit", "0,5"}, "bad limit '0,5': expected ROWS,COLS, both positive"},
        {{"cat", "a.xls", "-o", ""}, "option -o needs a file name"},
        {{"cat", "a.xls", "--threads", "0"}, "bad threads '0': expected a number from 1 to 64"},
        {{"cells", "a.xls", "--threads", "x"}, "bad threads 'x': expected a number from 1 to 64"},
        {{"cat", "a.xls", "b.xls"}, "unexpected argument 'b.xls'"},
        {{"--sheet", "1"}, "unknown option '--sheet'"},
    };
    for (const auto& c : cases) {
        ParsedCommandLine p = Parse(c.first);
        EXPECT_FALSE(p.ok) << c.second;
        EXPECT_EQ(p.error, c.second);
    }
}

}  // namespace
