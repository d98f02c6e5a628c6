// The tarquell program run on fixture workbooks: whole outputs compared with
// the files under tests/cli/expected/, and the failures a user can meet.
//
// TQ_UPDATE_EXPECTED=1 rewrites the expected files from the program's output
// (read the diff before committing it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using tqcli_test::ProgramResult;
using tqcli_test::ReadFile;
using tqcli_test::RunTarquell;
using tqcli_test::RunTarquellOnTerminal;
using tqcli_test::RunTarquellWithInput;
using tqcli_test::TempDir;

// Runs the built program on fixture workbooks and checks its exit code, standard output and
// standard error together. Two tables drive most of it: one pairs a command line with a file of
// expected output, the other pairs a failing command line with its exit code and message. The
// remaining tests compare two runs with each other, such as file against pipe or output file
// against standard output, so they need no expected text of their own. Tests that write files work
// in a TempDir and list it afterwards to show that nothing extra stayed behind.
const std::string kFixtures = TQ_CLI_FIXTURES;
const std::string kExpected = TQ_CLI_EXPECTED;

// The expected file name also becomes the test's name, so two entries may not share one.
struct OutputCase {
    const char* expected;  // file under tests/cli/expected/
    std::vector<std::string> args;
};

class WholeOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(WholeOutput, MatchesExpectedFile) {
    const OutputCase& c = GetParam();
    ProgramResult result = RunTarquell(c.args, kFixtures);
    // This must stay fatal and ahead of the update below: a run that failed then never overwrites
    // an expected file.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string path = kExpected + "/" + c.expected;
    const char* update = std::getenv("TQ_UPDATE_EXPECTED");
    // The file is written before it is read back, so in update mode the comparison below passes by
    // construction. Only the exact value 1 turns this on; any other value leaves the files alone.
    if (update && std::string(update) == "1") tqcli_test::WriteFileText(path, result.out);
    EXPECT_EQ(result.out, ReadFile(path)) << "expected file " << path;
}

// Arguments name workbooks relative to the fixtures directory. The info entries include encrypted,
// BIFF4 and plain text files: info describes them and exits with 0, where cat or cells refuses the
// same files in kFailureCases.
const OutputCase kOutputCases[] = {
    {"sample_cat.csv", {"cat", "sample.xls"}},
    {"sample_cat_header.json", {"cat", "sample.xls", "--header", "--format", "json"}},
    {"sample_cat_header.jsonl", {"cat", "sample.xls", "--header", "--format=jsonl"}},
    {"sample_cat_notes.tsv", {"cat", "sample.xls", "--sheet", "1", "--format", "tsv"}},
    {"sample_cat_notes_header.csv", {"cat", "sample.xls", "--sheet", "Notes – 1900", "--header"}},
    {"sample_cat_arrays.json", {"cat", "sample.xls", "--range", "A1:C2", "--format", "json"}},
    {"sample_cat_prices.csv", {"cat", "sample.xls", "--name", "Prices"}},
    {"sample_cat_start.csv", {"cat", "sample.xls", "--range", "b2:c3", "--start", "1,2"}},
    {"sample_cells.jsonl", {"cells", "sample.xls", "--header"}},
    {"sample_cells_notes.jsonl", {"cells", "sample.xls", "--sheet", "1"}},
    {"sample_sheets.txt", {"sheets", "sample.xls"}},
    {"sample_names.txt", {"names", "sample.xls"}},
    {"sample_info.txt", {"info", "sample.xls"}},
    {"biff5_cat.csv", {"cat", "biff5.xls"}},
    {"biff5_cells.jsonl", {"cells", "biff5.xls", "--header"}},
    {"biff5_sheets.txt", {"sheets", "biff5.xls"}},
    {"biff5_names.txt", {"names", "biff5.xls"}},
    {"biff5_info.txt", {"info", "biff5.xls"}},
    {"date1904_cat.csv", {"cat", "date1904.xls"}},
    {"date1904_cells.jsonl", {"cells", "date1904.xls"}},
    {"date1904_info.txt", {"info", "date1904.xls"}},
    {"shapes_cat_header.json", {"cat", "shapes.xls", "--header", "--format", "json"}},
    {"shapes_cat_header.csv", {"cat", "shapes.xls", "--header"}},
    {"shapes_cells_header.jsonl", {"cells", "shapes.xls", "--header"}},
    {"shapes_sheets.txt", {"sheets", "shapes.xls"}},
    {"shapes_names.txt", {"names", "shapes.xls"}},
    {"shapes_cat_empty.csv", {"cat", "shapes.xls", "--sheet", "Empty"}},
    {"shapes_cat_empty.json", {"cat", "shapes.xls", "--sheet", "1", "--format", "json"}},
    {"both_info.txt", {"info", "both.xls"}},
    {"both_cat.csv", {"cat", "both.xls"}},
    {"encrypted_info.txt", {"info", "encrypted.xls"}},
    {"biff4_info.txt", {"info", "biff4.xls"}},
    {"text_info.txt", {"info", "text.xls"}},
};

// GoogleTest allows only letters, digits and underscores in a parameter name, so every other
// character becomes an underscore: sample_cat.csv runs as sample_cat_csv. The extension is kept
// because it is what separates sample_cat_header.json from sample_cat_header.jsonl.
INSTANTIATE_TEST_SUITE_P(Fixtures, WholeOutput, testing::ValuesIn(kOutputCases),
                         [](const testing::TestParamInfo<OutputCase>& info) {
                             std::string name;
                             for (const char* p = info.param.expected; *p; ++p) {
                                 // std::isalnum is undefined for negative values, which a plain
                                 // char can hold; hence the cast.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// --threads changes who does the work, never the output.
TEST(ThreadOption, OneThreadOrManyGiveTheExpectedOutput) {
    // One table and one cell listing, checked against the same expected files as WholeOutput, so a
    // change of output needs no second update here.
    const OutputCase cases[] = {
        {"sample_cat_header.json", {"cat", "sample.xls", "--header", "--format", "json"}},
        {"biff5_cells.jsonl", {"cells", "biff5.xls", "--header"}},
    };
    for (const OutputCase& c : cases) {
        for (const char* threads : {"1", "8"}) {
            std::vector<std::string> args = c.args;
            // c is const, so the option is added to a copy, and each thread count starts again
            // from the same arguments.
            args.insert(args.end(), {"--threads", threads});
            ProgramResult result = RunTarquell(args, kFixtures);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.out, ReadFile(kExpected + "/" + c.expected)) << c.expected << " --threads " << threads;
        }
    }
}

// The field what is used unchanged as the test's name, so it must be unique and hold only letters,
// digits and underscores. The message is written without its final newline, which the test adds.
struct FailureCase {
    const char* what;
    std::vector<std::string> args;  // -o OUT is added
    int exitCode;
    const char* message;  // the whole of stderr
};

class BadInput : public testing::TestWithParam<FailureCase> {};

// The directory is new for each case, so whatever is found in it afterwards was left by this run.
// Comparing stderr whole also catches a second line or a stray warning.
TEST_P(BadInput, OneLineMessageExitCodeAndNoOutputFile) {
    const FailureCase& c = GetParam();
    TempDir outDir;
    std::vector<std::string> args = c.args;
    args.push_back("-o");
    args.push_back(outDir.Path() + "/out.csv");
    ProgramResult result = RunTarquell(args, kFixtures);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.err, std::string(c.message) + "\n");
    EXPECT_EQ(result.out, "");
    // The streamed part is evaluated only when the check fails, that is when there is an entry, so
    // front() is not called on an empty list.
    EXPECT_TRUE(outDir.Entries().empty()) << "left " << outDir.Entries().front();
}

// The exit code gives the kind of failure: 2 for the command line, 3 for a file that is missing or
// a directory, 4 for something that is no workbook, 5 for a generation too old, 6 for encryption,
// 7 for damage, 8 for the limit and 9 for an unknown sheet or name. In host_limit the sheet needs
// 4 rows and 9 columns: 9 fits the limit of 3,9 but 4 rows do not. Names match by case: prices is
// unknown here, while Prices works in kOutputCases.
const FailureCase kFailureCases[] = {
    {"missing", {"cat", "missing.xls"}, 3, "tarquell: missing.xls: no such file"},
    {"directory", {"cat", "."}, 3, "tarquell: .: is a directory, not a workbook"},
    {"empty", {"cat", "empty.xls"}, 4, "tarquell: empty.xls: empty file, not a workbook"},
    {"text", {"cells", "text.xls"}, 4, "tarquell: text.xls: not an Excel workbook (not a compound file)"},
    {"no_stream",
     {"cat", "no_stream.xls"},
     4,
     "tarquell: no_stream.xls: not an Excel workbook (a compound file without a Book or Workbook stream)"},
    {"truncated",
     {"cat", "truncated.xls"},
     7,
     "tarquell: truncated.xls: damaged workbook: the compound file cannot be read (HRESULT 0x80030109)"},
    {"encrypted",
     {"cat", "encrypted.xls"},
     6,
     "tarquell: encrypted.xls: encrypted workbook: it needs a password (--password, --password-file or "
     "TARQUELL_PASSWORD)"},
    {"older_generation",
     {"cat", "biff4.xls"},
     5,
     "tarquell: biff4.xls: a BIFF4 file from Excel 4 or earlier; only Excel 5 and later workbooks "
     "(BIFF5, BIFF8) are supported"},
    {"unknown_sheet",
     {"cat", "sample.xls", "--sheet", "Nope"},
     9,
     "tarquell: sample.xls: no visible worksheet 'Nope' (numbers 0 to 1: Sales, Notes – 1900)"},
    {"sheet_number_too_large",
     {"cat", "sample.xls", "--sheet", "2"},
     9,
     "tarquell: sample.xls: no visible worksheet '2' (numbers 0 to 1: Sales, Notes – 1900)"},
    {"unknown_name", {"cells", "sample.xls", "--name", "prices"}, 9,
     "tarquell: sample.xls: no named range 'prices'"},
    {"bad_range",
     {"cat", "sample.xls", "--range", "A0:B2"},
     2,
     "tarquell: bad range 'A0:B2': expected A1 notation such as A1:D20"},
    {"host_limit",
     {"cat", "sample.xls", "--limit", "3,9"},
     8,
     "tarquell: sample.xls: the import needs a worksheet of 4 rows and 9 columns, more than --limit 3,9 "
     "allows"},
    {"unknown_option", {"cat", "sample.xls", "--colour"}, 2,
     "tarquell: unknown option '--colour' for cat"},
    {"unknown_command", {"show", "sample.xls"}, 2, "tarquell: unknown command 'show' (try tarquell --help)"},
    {"no_file", {"cat"}, 2, "tarquell: cat needs a workbook file (try tarquell cat --help)"},
    {"name_with_range",
     {"cat", "sample.xls", "--name", "Prices", "--range", "A1"},
     2,
     "tarquell: --name chooses the sheet and the range; it does not go with --sheet or --range"},
};

INSTANTIATE_TEST_SUITE_P(Messages, BadInput, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.what; });

// "-" reads the workbook from a pipe: every command gives what it gives for
// the file, output, message and exit code, with "-" where the name was.
TEST(StandardInput, EachCommandGivesWhatTheFileGives) {
    // Readable workbooks and ones that are refused are mixed on purpose, as messages and exit
    // codes must agree too.
    const char* const files[] = {"sample.xls", "biff5.xls",     "both.xls",  "encrypted.xls", "truncated.xls",
                                 "biff4.xls",  "no_stream.xls", "text.xls",  "empty.xls"};
    const std::vector<std::vector<std::string>> commands = {
        {"info"}, {"sheets"}, {"names"}, {"cat", "--format", "json"}, {"cells", "--sheet", "1", "--header"}};
    // Replaces every occurrence, so that the text of the named run can be compared with the piped
    // one: "file: both.xls" becomes "file: -". The loop ends because the dash put in does not
    // contain the name.
    auto replaced = [](std::string text, const std::string& name) {
        for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), "-");
        return text;
    };
    for (const char* file : files) {
        const std::string bytes = ReadFile(kFixtures + "/" + file);
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(std::string(file) + ": " + command[0]);
            std::vector<std::string> named = command, piped = command;
            named.insert(named.begin() + 1, file);
            piped.insert(piped.begin() + 1, "-");
            // The named run is the reference, whether it succeeds or fails; no exit code is
            // assumed here.
            const ProgramResult expected = RunTarquell(named, kFixtures);
            const ProgramResult got = RunTarquellWithInput(piped, kFixtures, bytes);
            EXPECT_EQ(got.exitCode, expected.exitCode);
            EXPECT_EQ(got.out, replaced(expected.out, file));
            EXPECT_EQ(got.err, replaced(expected.err, file));
        }
    }
    // More than a pipe holds at once; its cells out of row order, so that
    // `cat` imports the bytes twice.
    const ProgramResult order = RunTarquellWithInput({"cat", "-"}, kFixtures, ReadFile(kFixtures + "/order.xls"));
    EXPECT_EQ(order.exitCode, 0);
    // The two runs are compared with each other, so the large table needs no expected file.
    EXPECT_EQ(order.out, RunTarquell({"cat", "order.xls"}, kFixtures).out);
}

TEST(OutputFile, WrittenWholeWithTheSameTextAsStandardOutput) {
    TempDir outDir;
    std::string out = outDir.Path() + "/sales.json";
    ProgramResult toFile = RunTarquell({"cat", "sample.xls", "--format", "json", "-o", out}, kFixtures);
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    ProgramResult toStdout = RunTarquell({"cat", "sample.xls", "--format", "json"}, kFixtures);
    EXPECT_EQ(ReadFile(out), toStdout.out);
    // The finished file must be the only entry: a temporary file left beside it would show up
    // here.
    EXPECT_EQ(outDir.Entries(), std::vector<std::string>{"sales.json"});
}

// The old content must survive and the listing must show no second file, so a failed run may
// neither empty the target nor leave a partial copy next to it.
TEST(OutputFile, AFailedImportLeavesAnExistingFileAlone) {
    TempDir outDir;
    std::string out = outDir.Path() + "/keep.csv";
    tqcli_test::WriteFileText(out, "old\n");
    ProgramResult result = RunTarquell({"cat", "encrypted.xls", "-o", out}, kFixtures);
    EXPECT_EQ(result.exitCode, 6);
    EXPECT_EQ(ReadFile(out), "old\n");
    EXPECT_EQ(outDir.Entries(), std::vector<std::string>{"keep.csv"});
}

// A device or a pipe named by -o (/dev/null, a FIFO) is written in place; a
// temporary file renamed over it would replace it with a plain file.
TEST(OutputFile, APipeIsWrittenInPlaceAndStaysAPipe) {
    TempDir outDir;
    std::string fifo = outDir.Path() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // The reader runs on its own thread and starts first, because opening a FIFO blocks until the
    // other end is opened as well. It collects until read returns 0, which happens once the
    // writing end is closed.
    std::thread reader([&] {
        int fd = ::open(fifo.c_str(), O_RDONLY);
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
        if (fd >= 0) ::close(fd);
    });
    ProgramResult result = RunTarquell({"cat", "sample.xls", "-o", fifo}, kFixtures);
    // The thread fills received through a reference, so it must have ended before the text is
    // compared.
    reader.join();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(received, RunTarquell({"cat", "sample.xls"}, kFixtures).out);
    // lstat looks at the entry itself, so a link put in place of the pipe would not pass.
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(outDir.Entries(), std::vector<std::string>{"pipe"});
}

// The null device takes the text as it is made; the exit code still tells
// a failed import, and the device stays a device.
TEST(OutputFile, TheNullDeviceTakesTheTextAndStaysADevice) {
    // One import that succeeds and one that fails with 6: as no text can be inspected, the exit
    // code is what tells them apart.
    for (const auto& [file, code] : {std::pair<const char*, int>{"sample.xls", 0}, {"encrypted.xls", 6}}) {
        ProgramResult result = RunTarquell({"cat", file, "-o", "/dev/null"}, kFixtures);
        EXPECT_EQ(result.exitCode, code) << file << ": " << result.err;
        EXPECT_EQ(result.out, "") << file;
        struct stat st {};
        ASSERT_EQ(::stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// The option is accepted and changes nothing: with stderr captured instead of shown on a terminal,
// both streams match a run without it.
TEST(Progress, NothingOnStderrWhenItIsNotATerminal) {
    ProgramResult result = RunTarquell({"cat", "sample.xls", "--progress"}, kFixtures);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, RunTarquell({"cat", "sample.xls"}, kFixtures).out);
}

TEST(Progress, RowsAndShareOnATerminalThenTheLineIsCleared) {
    ProgramResult result = RunTarquellOnTerminal({"cat", "grid.xls", "--progress"}, kFixtures);
    EXPECT_EQ(result.exitCode, 0);
    // The text is searched for and not compared whole, since stderr also holds the control
    // characters that clear the line. 137 of 200 is 68.5 percent and is shown as 68.
    EXPECT_NE(result.err.find("grid.xls: 137 of 200 rows (68%)"), std::string::npos) << result.err;
    // These are the last four characters: a carriage return, then the three-character escape
    // sequence that erases to the end of the line. Checking the end shows that no progress text is
    // left on the terminal.
    EXPECT_EQ(result.err.substr(result.err.size() - 4), "\r\033[K");
    EXPECT_EQ(result.out, RunTarquell({"cat", "grid.xls"}, kFixtures).out);
}

TEST(Help, OverviewNamesEveryCommandAndEachCommandHasItsOwn) {
    ProgramResult overview = RunTarquell({"--help"}, kFixtures);
    EXPECT_EQ(overview.exitCode, 0);
    for (const char* command : {"info", "sheets", "names", "cat", "cells"}) {
        // The two leading spaces tie the match to an indented entry of the command list.
        EXPECT_NE(overview.out.find(std::string("  ") + command + " FILE"), std::string::npos) << command;
        ProgramResult help = RunTarquell({command, "--help"}, kFixtures);
        EXPECT_EQ(help.exitCode, 0) << command;
        // rfind with position 0 can match only at the very start, so this tests that the help text
        // begins with the usage line.
        EXPECT_EQ(help.out.rfind(std::string("Usage: tarquell ") + command + " FILE", 0), 0u) << help.out;
    }
    // Giving no command is an error with code 2 and a line on stderr, unlike --help, which exits
    // with 0.
    ProgramResult none = RunTarquell({}, kFixtures);
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.err, "tarquell: no command given (try tarquell --help)\n");
}

TEST(Help, Version) {
    ProgramResult version = RunTarquell({"--version"}, kFixtures);
    EXPECT_EQ(version.exitCode, 0);
    // Only the prefix is checked, so a new version number does not break the test.
    EXPECT_EQ(version.out.rfind("tarquell ", 0), 0u);
}

// Compares the two files in full, so a change to the generated fixture fails here until the
// shipped copy is regenerated as well.
TEST(Sample, ShippedWorkbookIsWhatTheGeneratorWrites) {
    // examples/sample.xls is regenerated with: cmake --build BUILD --target update_sample
    EXPECT_EQ(ReadFile(std::string(TQ_SOURCE_DIR) + "/examples/sample.xls"), ReadFile(kFixtures + "/sample.xls"));
}

}  // namespace
