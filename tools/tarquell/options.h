// The command line: sub-command, workbook path and options.
#pragma once

#include <cstdint>
#include <string>

#include <tarquell/wintypes.h>

namespace tqcli {

constexpr int32_t kDefaultLimitRows = 1048576;
constexpr int32_t kDefaultLimitCols = 16384;

enum class Command { kNone, kInfo, kSheets, kNames, kCat, kCells };
enum class OutputFormat { kCsv, kTsv, kJson, kJsonl };

struct Options {
    Command command = Command::kNone;
    bool help = false;     // --help: of the sub-command, or of the program
    bool version = false;  // --version
    std::string file;

    bool haveSheet = false;
    std::string sheet;     // a visible-worksheet number or a sheet name
    bool haveRange = false;
    RECT range = {0, 0, 0, 0};
    bool haveName = false;
    std::string name;      // a named range
    bool header = false;   // first row gives the column labels
    OutputFormat format = OutputFormat::kCsv;
    int32_t startRow = 0;  // host position of the first cell, 0-based
    int32_t startCol = 0;
    bool haveOutput = false;
    std::string output;
    bool progress = false;
    // --threads: the library's decoding threads; 0 lets the library and the
    // table writer choose, 1 keeps everything on one thread.
    int32_t threads = 0;
    // The host refuses a worksheet larger than this; by default the size of
    // a modern spreadsheet's sheet.
    bool haveLimit = false;
    int32_t limitRows = kDefaultLimitRows;
    int32_t limitCols = kDefaultLimitCols;
    // The password to try on an encrypted workbook: --password, else the
    // first line of --password-file, else TARQUELL_PASSWORD (ResolvePassword).
    bool havePassword = false;
    std::string password;
    bool havePasswordFile = false;
    std::string passwordFile;
};

// The password the options give, or null.
inline const char* PasswordOf(const Options& options) {
    return options.havePassword ? options.password.c_str() : nullptr;
}

struct ParsedCommandLine {
    bool ok = false;
    std::string error;  // one line, without the program name
    Options options;
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

const char* CommandName(Command command);

}  // namespace tqcli
