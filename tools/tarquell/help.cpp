/*
 * Keeps the help as constant blocks of text and joins them per command. HelpText starts with the
 * command's own block and adds the shared ones, so that an option common to several commands is
 * described once. The blocks carry their own line ends, and the joins depend on which of them open
 * with an empty line. Defaults, ranges and exit codes are written out by hand: a change to the
 * code behind them has to be repeated here.
 */
#include "help.h"

#include <tarquell/tarquell.h>

namespace tqcli {
namespace {

// Returned without any shared block, which is why it has its own password section. The exit codes
// repeat enum ExitCode of failure.h; a new one needs an entry in both places.
const char kOverview[] =
    "Usage: tarquell COMMAND FILE [OPTIONS]\n"
    "\n"
    "Reads Excel 5 to 2003 workbooks (.xls: BIFF5 and BIFF8) with the Tarquell library.\n"
    "FILE - reads the workbook from standard input.\n"
    "\n"
    "Commands:\n"
    "  info FILE     generation, streams, file password, code page, date system\n"
    "  sheets FILE   the visible worksheets: number, name, used area, rows x columns\n"
    "  names FILE    the named ranges: name, sheet, area\n"
    "  cat FILE      a worksheet as CSV, TSV, JSON or JSON Lines\n"
    "  cells FILE    every cell as the library delivers it, as JSON Lines\n"
    "\n"
    "  tarquell COMMAND --help   options of one command\n"
    "  tarquell --version        the version\n"
    "\n"
    "Encrypted workbooks, every command:\n"
    "  --password TEXT       the password that opens the workbook\n"
    "  --password-file FILE  the password is the first line of FILE\n"
    "  TARQUELL_PASSWORD     the password, when neither option is given\n"
    "Workbooks encrypted with the default password of Excel open without one.\n"
    "\n"
    "Exit codes: 0 done, 1 internal error, 2 bad command line, 3 no such file (or a\n"
    "directory, or unreadable), 4 not a workbook, 5 Excel 4 or older, 6 encrypted,\n"
    "7 damaged workbook, 8 worksheet larger than --limit, 9 no such sheet or name,\n"
    "10 output cannot be written. Errors are one line on stderr.\n";

const char kInfo[] =
    "Usage: tarquell info FILE\n"
    "\n"
    "Describes the file, one \"key: value\" line each:\n"
    "  generation          BIFF5, BIFF8, BIFF2-4 (not supported) or not a workbook\n"
    "  streams             Book (BIFF5), Workbook (BIFF8) or both\n"
    "  modified later      for a file with both streams: the one written last\n"
    "  file password       no, or yes with the scheme (XOR obfuscation, RC4, RC4\n"
    "                      CryptoAPI and its key size) and whether a password opened\n"
    "                      it: the given one (--password), the default one, or none\n"
    "  code page           the CODEPAGE record, or none (Windows-1252 assumed)\n"
    "  date system         1900 or 1904\n"
    "  visible worksheets  how many\n";

// By this layout a used area of A1:T60000 goes with 60000x20, T being the 20th column.
const char kSheets[] =
    "Usage: tarquell sheets FILE\n"
    "\n"
    "One line per visible worksheet, tab-separated:\n"
    "  NUMBER  NAME  AREA  ROWSxCOLUMNS\n"
    "NUMBER counts visible worksheets from 0 (what --sheet takes); AREA is the used\n"
    "area in A1 notation (A1:T60000), \"-\" for an empty sheet.\n";

// #N and the NUMBER of `sheets` are different counts: the directory also holds hidden sheets and
// sheets that are not worksheets, so N cannot be given to --sheet.
const char kNames[] =
    "Usage: tarquell names FILE\n"
    "\n"
    "One line per named range (a defined name that refers to an area), tab-separated:\n"
    "  NAME  SHEET  AREA\n"
    "SHEET is the worksheet's name, or #N (a sheet-directory index) for a sheet\n"
    "that is not a visible worksheet. --name RANGE_NAME of cat and cells imports it.\n";

// Shared by cat and cells. It has no empty line at its start, so HelpText puts one in front. Two
// ways of counting meet here: --range is in A1 notation, where rows start at 1, while --start
// counts from 0, so 0,0 is the host's first cell. The limit itself is still allowed:
// HostJunction::SetWorksheetSize refuses only a larger size, so 1048576 rows pass and 1048577 do
// not. ImportRequest starts out with INT32_MAX for both limits, so the default named here must be
// put into the request.
const char kSelection[] =
    "  --sheet N|NAME     the visible worksheet: its name, or its number from 0\n"
    "                     (see tarquell sheets); default the first\n"
    "  --range A1:D20     the rectangle to import; default the sheet's used rows and\n"
    "                     columns from A1\n"
    "  --name RANGE_NAME  the sheet and rectangle of a named range (see tarquell names)\n"
    "  --header           the rectangle's first row gives the column labels\n"
    "  --start ROW,COL    host row and column (0-based) that receive the first cell;\n"
    "                     default 0,0\n"
    "  --limit ROWS,COLS  refuse (exit 8) when the worksheet would need more;\n"
    "                     default 1048576,16384\n"
    "  -o, --output OUT   write to OUT (created only when the import succeeds)\n"
    "  --progress         rows done on stderr, when stderr is a terminal\n"
    "  --threads N        the library decodes with N threads (1 to 64; 1: everything,\n"
    "                     cat's writing too, on one thread); default from the processors\n";

// Opens with an empty line, so it can follow any block that ends in a line end. The order given is
// the order of precedence.
const char kPassword[] =
    "\n"
    "  --password TEXT    the password of an encrypted workbook (else\n"
    "  --password-file F  the first line of F, else TARQUELL_PASSWORD); the default\n"
    "                     password of Excel is tried after it\n";

// The usage lines name the options of kSelection again, so an option added there belongs here and
// in kCells too. --format is described here because cells has no choice of format.
const char kCat[] =
    "Usage: tarquell cat FILE [--sheet N|NAME] [--range A1:D20 | --name RANGE_NAME]\n"
    "                         [--header] [--format csv|tsv|json|jsonl] [--start ROW,COL]\n"
    "                         [--limit ROWS,COLS] [-o OUT] [--progress] [--threads N]\n"
    "\n"
    "Imports a worksheet rectangle and writes it as a table.\n"
    "\n"
    "  --format F         csv (default: RFC 4180 quoting, CRLF line ends), tsv (tabs,\n"
    "                     LF), json (an array of rows), jsonl (one row per line)\n";

// Kept apart from kCat so that the option blocks can stand between the two. Worked values: a
// duration of 1.5 days is 36:00:00, since hours do not wrap at 24.
const char kCatValues[] =
    "\n"
    "Values: numbers, currency and percentages as numbers (shortest exact form, 25%\n"
    "is 0.25); dates, times and date-times in ISO 8601 (2024-03-01, 13:45:00,\n"
    "2024-03-01T13:45:00; day-month --03-01, month-year 2024-03; durations of a day\n"
    "or more as hours, 36:00:00); Booleans TRUE/FALSE (JSON true/false); text as\n"
    "UTF-8; error cells and cells without a value empty (JSON null). With --header,\n"
    "CSV/TSV start with the labels and JSON rows are objects keyed by them.\n";

// The day numbers differ from Excel's because its 1900 system counts a 29 February 1900, day 60,
// that never existed. 1 March 1900 is day 61 in Excel and is delivered as 60.
const char kCells[] =
    "Usage: tarquell cells FILE [--sheet N|NAME] [--range A1:D20 | --name RANGE_NAME]\n"
    "                           [--header] [--start ROW,COL] [--limit ROWS,COLS]\n"
    "                           [-o OUT] [--progress] [--threads N]\n"
    "\n"
    "Writes every call the library makes to the host, as JSON Lines, in call order:\n"
    "  {\"row\":R,\"col\":C,\"type\":T,\"value\":V,\"width\":W,\"decimals\":D,\"locale\":L}\n"
    "  {\"label\":TEXT,\"col\":C}                         (with --header)\n"
    "row and col are the host's, as passed; type is the CellDataType number; value\n"
    "is the text (UTF-8) for type 2 and the delivered double otherwise (dates as day\n"
    "numbers: 1900 system lowered by one above day 60); width, decimals and locale\n"
    "are the CellFormatInfo fields.\n";

}  // namespace

// The first operand of each sum is made a std::string because two character arrays cannot be
// added. There is no default case, so a compiler that checks switches over enums can point out a
// new Command; until it has a case, it gets the overview.
std::string HelpText(Command command) {
    switch (command) {
    case Command::kInfo: return std::string(kInfo) + kPassword;
    case Command::kSheets: return std::string(kSheets) + kPassword;
    case Command::kNames: return std::string(kNames) + kPassword;
    case Command::kCat: return std::string(kCat) + "\n" + kSelection + kPassword + kCatValues;
    case Command::kCells: return std::string(kCells) + "\n" + kSelection + kPassword;
    case Command::kNone: break;
    }
    return kOverview;
}

// Ends its own line, as main prints it with fputs, which adds none.
std::string VersionText() { return std::string("tarquell ") + TARQUELL_VERSION + "\n"; }

}  // namespace tqcli
