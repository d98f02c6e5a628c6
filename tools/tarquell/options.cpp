/*
 * Turns argv into an Options record or one error line, in a single pass from left to right. The
 * first operand picks the command and the second the workbook, and the options accepted at any
 * point depend on the command found so far, so a command's own options must follow it.
 * ParseCommandLine drives the loop and hands the options of cat and cells to ParseSelectionOption;
 * both draw separate values from the same ArgumentCursor, so a value is consumed once and is not
 * seen again as an argument. The first error ends the parse, while conflicts between options are
 * checked after the loop, when their order no longer matters.
 */
#include "options.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "a1.h"

namespace tqcli {
namespace {

struct CommandEntry {
    const char* name;
    Command command;
    bool selects;  // takes --sheet/--range/--name/--header/--start/-o/--progress/--limit/--threads
};

// Both lookups read this table: FindCommand by name, CommandName by value. A command without a row
// here cannot be chosen.
constexpr CommandEntry kCommands[] = {
    {"info", Command::kInfo, false},  {"sheets", Command::kSheets, false},
    {"names", Command::kNames, false}, {"cat", Command::kCat, true},
    {"cells", Command::kCells, true},
};

const CommandEntry* FindCommand(std::string_view name) {
    for (const CommandEntry& entry : kCommands) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

// Reads the value of an option given as "--opt VALUE" or "--opt=VALUE".
class ArgumentCursor {
public:
    // Skips the program name. With argc 0 both ends are argv + 1, which gives an empty list
    // instead of a reversed range.
    ArgumentCursor(int argc, const char* const* argv) : m_args(argv + 1, argv + (argc > 0 ? argc : 1)) {}
    bool Done() const { return m_next >= m_args.size(); }
    // Call only while Done() is false; there is no bounds check here.
    std::string_view Next() { return m_args[m_next++]; }
    // An inline value counts even when empty ("--name="). Otherwise the next argument is taken
    // whatever it looks like, so a value may begin with a dash. False only when the arguments have
    // run out.
    bool Value(std::string_view inlineValue, bool hasInline, std::string* value) {
        if (hasInline) {
            *value = std::string(inlineValue);
            return true;
        }
        if (Done()) return false;
        *value = std::string(Next());
        return true;
    }

private:
    std::vector<std::string_view> m_args;
    size_t m_next = 0;
};

bool ParseFormat(const std::string& text, OutputFormat* format) {
    if (text == "csv") *format = OutputFormat::kCsv;
    else if (text == "tsv") *format = OutputFormat::kTsv;
    else if (text == "json") *format = OutputFormat::kJson;
    else if (text == "jsonl") *format = OutputFormat::kJsonl;
    else return false;
    return true;
}

bool ParseThreads(const std::string& text, int32_t* threads) {
    // Two characters at most keep n at 99 or below, so the sum below cannot overflow.
    if (text.empty() || text.size() > 2) return false;
    int32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    // 0 is refused, so the default 0 in Options can only mean that no count was given. "08" passes
    // as 8.
    if (n < 1 || n > 64) return false;
    *threads = n;
    return true;
}

// Zero is refused for either number, since a limit of no rows or no columns would admit no sheet.
bool ParseLimit(const std::string& text, int32_t* rows, int32_t* cols) {
    return ParseRowCol(text, rows, cols) && *rows > 0 && *cols > 0;
}

// One option of cat/cells; false with the error filled in when it is not right.
bool ParseSelectionOption(std::string_view key, std::string_view inlineValue, bool hasInline,
                          ArgumentCursor& args, Options& o, std::string& error) {
    auto need = [&](std::string* value) {
        if (args.Value(inlineValue, hasInline, value)) return true;
        error = "option " + std::string(key) + " needs a value";
        return false;
    };
    std::string value;
    // The two switches come before need(), which would otherwise swallow the argument after them,
    // such as the workbook path.
    if (key == "--header" || key == "--progress") {
        if (hasInline) {
            error = "option " + std::string(key) + " takes no value";
            return false;
        }
        (key == "--header" ? o.header : o.progress) = true;
        return true;
    }
    if (!need(&value)) return false;
    if (key == "--sheet") {
        o.haveSheet = true;
        o.sheet = value;
    } else if (key == "--range") {
        if (!ParseRange(value, &o.range)) {
            error = "bad range '" + value + "': expected A1 notation such as A1:D20";
            return false;
        }
        o.haveRange = true;
    } else if (key == "--name") {
        o.haveName = true;
        o.name = value;
    } else if (key == "--format" && o.command == Command::kCat) {
        // Only cat gets here: for cells the condition fails and --format ends in the
        // unknown-option branch, whose message names the command.
        if (!ParseFormat(value, &o.format)) {
            error = "unknown format '" + value + "': expected csv, tsv, json or jsonl";
            return false;
        }
    } else if (key == "--start") {
        // Positions count from 0, so kMaxA1Rows is already one past the last row; the same holds
        // for columns.
        if (!ParseRowCol(value, &o.startRow, &o.startCol) || o.startRow >= kMaxA1Rows ||
            o.startCol >= kMaxA1Cols) {
            error = "bad start '" + value + "': expected ROW,COL, 0-based, such as 0,0";
            return false;
        }
    } else if (key == "-o" || key == "--output") {
        // An empty path means standard output to OutputTarget, so "--output=" would quietly print
        // there. "-" is the way to ask for that.
        if (value.empty()) {
            error = "option " + std::string(key) + " needs a file name";
            return false;
        }
        o.haveOutput = true;
        o.output = value;
    } else if (key == "--threads") {
        if (!ParseThreads(value, &o.threads)) {
            error = "bad threads '" + value + "': expected a number from 1 to 64";
            return false;
        }
    } else if (key == "--limit") {
        if (!ParseLimit(value, &o.limitRows, &o.limitCols)) {
            error = "bad limit '" + value + "': expected ROWS,COLS, both positive";
            return false;
        }
        o.haveLimit = true;
    } else {
        error = "unknown option '" + std::string(key) + "' for " + CommandName(o.command);
        return false;
    }
    return true;
}

}  // namespace

// Command::kNone has no row in the table and gets the program's name. The result is a string
// literal, so callers need not free or copy it.
const char* CommandName(Command command) {
    for (const CommandEntry& entry : kCommands) {
        if (entry.command == command) return entry.name;
    }
    return "tarquell";
}

// result.ok starts false, so an early return only has to fill in the error.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    ParsedCommandLine result;
    Options& o = result.options;
    ArgumentCursor args(argc, argv);
    const CommandEntry* entry = nullptr;
    bool onlyOperands = false;
    while (!args.Done()) {
        std::string_view arg = args.Next();
        // A lone "-" and an empty argument are operands, and so is everything after "--",
        // including a second "--".
        bool isOption = !onlyOperands && arg.size() > 1 && arg[0] == '-';
        if (isOption && arg == "--") {
            onlyOperands = true;
            continue;
        }
        if (isOption) {
            size_t eq = arg.find('=');
            // Only long options split, at the first '=': "--name=a=b" gives key "--name" and value
            // "a=b", while "-o=x" stays whole and matches no option.
            bool hasInline = arg.substr(0, 2) == "--" && eq != std::string_view::npos;
            std::string_view key = hasInline ? arg.substr(0, eq) : arg;
            std::string_view inlineValue = hasInline ? arg.substr(eq + 1) : std::string_view();
            if (key == "--help" || key == "-h") {
                o.help = true;
            } else if (key == "--version" && !entry) {
                o.version = true;
            } else if (entry && (key == "--password" || key == "--password-file")) {
                // The password options belong to every command, so they are handled here and not
                // in ParseSelectionOption, which info, sheets and names do not reach.
                const bool file = key == "--password-file";
                if (!args.Value(inlineValue, hasInline, file ? &o.passwordFile : &o.password)) {
                    result.error = "option " + std::string(key) + " needs a value";
                    return result;
                }
                (file ? o.havePasswordFile : o.havePassword) = true;
            } else if (entry && entry->selects) {
                if (!ParseSelectionOption(key, inlineValue, hasInline, args, o, result.error)) return result;
            } else {
                // An option placed before the command also lands here: "--sheet 1 cat" fails at
                // --sheet, with no command to name in the message.
                result.error = "unknown option '" + std::string(key) + "'" +
                               (entry ? std::string(" for ") + entry->name : std::string());
                return result;
            }
            continue;
        }
        if (!entry) {
            entry = FindCommand(arg);
            if (!entry) {
                result.error = "unknown command '" + std::string(arg) + "' (try tarquell --help)";
                return result;
            }
            o.command = entry->command;
        } else if (o.file.empty() && !arg.empty()) {
            o.file = std::string(arg);
        } else {
            // A second file, or an empty operand where the file should be.
            result.error = "unexpected argument '" + std::string(arg) + "'";
            return result;
        }
    }
    // Checked before the command and the file are required, so "--help" alone succeeds. An error
    // met inside the loop still wins, as it has already returned.
    if (o.help || o.version) {
        result.ok = true;
        return result;
    }
    if (!entry) {
        result.error = "no command given (try tarquell --help)";
        return result;
    }
    if (o.file.empty()) {
        result.error = std::string(entry->name) + " needs a workbook file (try tarquell " + entry->name +
                       " --help)";
        return result;
    }
    // Neither source silently overrides the other. The environment variable plays no part here,
    // because ResolvePassword reads it only when both options are absent.
    if (o.havePassword && o.havePasswordFile) {
        result.error = "--password and --password-file give the same password; give one of them";
        return result;
    }
    if (o.haveName && (o.haveRange || o.haveSheet)) {
        result.error = "--name chooses the sheet and the range; it does not go with --sheet or --range";
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace tqcli
