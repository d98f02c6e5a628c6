// Encrypted workbooks on the command line: each way of giving the password
// opens the workbook as its unencrypted self, the default password needs
// none, and the two ways of failing say which applies, never showing the
// password.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

using tqcli_test::ProgramResult;
using tqcli_test::RunTarquell;
using tqcli_test::RunTarquellWithVariable;

// Runs the program on a plain workbook and on encrypted ones that hold the same content, and
// compares what comes out. The plain run supplies the expected text for the opened ones, so no
// table is written out here. A password travels either in the arguments or as a NAME=value string
// given to RunTarquellWithVariable. The info test and the refusals also search the output for the
// password itself.
const std::string kFixtures = TQ_CLI_FIXTURES;
const char kPassword[] = "Sesame-9";  // what make_cli_fixtures encrypts secret.xls with

// Both streams are searched, since a message could repeat an argument as easily as a table could.
// The match is exact, so a misspelt password in a refusal case is not looked for.
void ExpectNoPassword(const ProgramResult& result, const std::string& what) {
    EXPECT_EQ(result.out.find(kPassword), std::string::npos) << what;
    EXPECT_EQ(result.err.find(kPassword), std::string::npos) << what;
}

TEST(Password, EveryWayOfGivingItOpensTheWorkbook) {
    // The outputs for differently named files must be equal, so only commands that do not print
    // the file name fit here; info prints it and has its own test.
    const std::vector<std::vector<std::string>> commands = {
        {"cat", "--format", "json"}, {"cells", "--sheet", "1"}, {"sheets"}, {"names"}};
    for (const std::vector<std::string>& command : commands) {
        std::vector<std::string> plain = command;
        // The file goes straight after the command name: cat --format json becomes cat sample.xls
        // --format json.
        plain.insert(plain.begin() + 1, "sample.xls");
        const ProgramResult expected = RunTarquell(plain, kFixtures);
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        std::vector<std::string> secret = command;
        secret.insert(secret.begin() + 1, "secret.xls");
        // Each entry pairs extra options with a variable setting; the string is empty where the
        // options alone carry the password.
        const std::vector<std::pair<std::vector<std::string>, std::string>> ways = {
            {{"--password", kPassword}, ""},
            {{std::string("--password=") + kPassword}, ""},
            {{"--password-file", "password.txt"}, ""},
            {{}, std::string("TARQUELL_PASSWORD=") + kPassword},
            // The option wins over the variable.
            {{"--password", kPassword}, "TARQUELL_PASSWORD=wrong"},
        };
        for (const auto& [options, variable] : ways) {
            std::vector<std::string> args = secret;
            args.insert(args.end(), options.begin(), options.end());
            const ProgramResult got = RunTarquellWithVariable(args, kFixtures, variable);
            // The label for a failure is the first option, or the variable when there are no
            // options.
            const std::string what = command[0] + " " + (options.empty() ? variable : options[0]);
            EXPECT_EQ(got.exitCode, 0) << what << ": " << got.err;
            EXPECT_EQ(got.out, expected.out) << what;
            EXPECT_EQ(got.err, "") << what;
        }
        // The default password needs none.
        std::vector<std::string> byDefault = command;
        byDefault.insert(byDefault.begin() + 1, "default_password.xls");
        // Neither an option nor a variable is passed, yet the output must equal the plain
        // workbook's.
        const ProgramResult got = RunTarquell(byDefault, kFixtures);
        EXPECT_EQ(got.exitCode, 0) << got.err;
        EXPECT_EQ(got.out, expected.out) << command[0] << " default_password.xls";
    }
}

TEST(Password, InfoTellsTheSchemeAndHowItOpened) {
    const ProgramResult opened = RunTarquell({"info", "secret.xls", "--password", kPassword}, kFixtures);
    EXPECT_EQ(opened.exitCode, 0) << opened.err;
    EXPECT_EQ(opened.out,
              "file: secret.xls\ngeneration: BIFF8\nstreams: Workbook\n"
              "file password: yes (RC4, 40-bit key, version 1.1), opened with the given password\n"
              "code page: 1200 (UTF-16)\ndate system: 1900\nvisible worksheets: 2\n");
    ExpectNoPassword(opened, "info");
    // Without a password info still succeeds and reports what it can, whereas cat and sheets exit
    // with 6 on the same file.
    const ProgramResult closed = RunTarquell({"info", "secret.xls"}, kFixtures);
    EXPECT_EQ(closed.exitCode, 0) << closed.err;
    // Only these two lines are searched for; the code page is reported as unknown as long as the
    // workbook stays closed.
    EXPECT_NE(closed.out.find("file password: yes (RC4, 40-bit key, version 1.1), no password given opens it\n"
                              "code page: unknown (encrypted)\n"),
              std::string::npos)
        << closed.out;
    const ProgramResult byDefault = RunTarquell({"info", "default_password.xls"}, kFixtures);
    EXPECT_NE(byDefault.out.find("file password: yes (RC4 CryptoAPI, 128-bit key, version 4.2), opened with the "
                                 "default password\ncode page: 1200"),
              std::string::npos)
        << byDefault.out;
}

TEST(Password, RefusalsSayWhetherAPasswordIsNeededOrDoesNotOpenIt) {
    struct Case {
        std::vector<std::string> args;
        std::string variable;
        int exitCode;
        std::string message;
    };
    // Both refusals exit with 6, so only the text tells a missing password from a wrong one.
    const std::string needs =
        "tarquell: secret.xls: encrypted workbook: it needs a password (--password, --password-file or "
        "TARQUELL_PASSWORD)\n";
    const std::string wrong = "tarquell: secret.xls: encrypted workbook: the password does not open it\n";
    // An empty --password counts as given, so it is reported as wrong and not as missing. The near
    // misses show that the match is exact: sesame-9 differs in case only and Sesame- lacks the
    // last character. Giving both options is a usage error, code 2, even though both hold the
    // right password, and an unreadable password file is code 3.
    const std::vector<Case> cases = {
        {{"cat", "secret.xls"}, "", 6, needs},
        {{"sheets", "secret.xls"}, "", 6, needs},
        {{"cat", "secret.xls", "--password", "sesame-9"}, "", 6, wrong},
        {{"names", "secret.xls", "--password", ""}, "", 6, wrong},
        {{"cells", "secret.xls"}, "TARQUELL_PASSWORD=Sesame-", 6, wrong},
        {{"cat", "secret.xls", "--password-file", "sample.xls"}, "", 6, wrong},
        {{"cat", "secret.xls", "--password-file", "absent.txt"}, "", 3,
         "tarquell: absent.txt: the password file cannot be read: No such file or directory\n"},
        {{"cat", "secret.xls", "--password", kPassword, "--password-file", "password.txt"}, "", 2,
         "tarquell: --password and --password-file give the same password; give one of them\n"},
        {{"cat", "secret.xls", "--password"}, "", 2, "tarquell: option --password needs a value\n"},
    };
    for (const Case& c : cases) {
        const ProgramResult got = RunTarquellWithVariable(c.args, kFixtures, c.variable);
        // Two-argument cases have no third argument to name them, so the variable stands in; it is
        // empty for the cases that give no password at all.
        const std::string what = c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : c.variable);
        EXPECT_EQ(got.exitCode, c.exitCode) << what;
        EXPECT_EQ(got.err, c.message) << what;
        EXPECT_EQ(got.out, "") << what;
        ExpectNoPassword(got, what);
    }
}

}  // namespace
