// What a user is told when a command cannot do its work: one line on stderr
// naming the file and the reason, and an exit code per kind of reason.
#pragma once

#include <string>

#include <tarquell/wintypes.h>

namespace tqcli {

enum ExitCode {
    kExitOk = 0,
    kExitInternal = 1,       // a fault of the program itself
    kExitUsage = 2,          // bad command line: unknown option, bad range, bad number
    kExitNoFile = 3,         // no file at the path, a directory, or the file cannot be opened
    kExitNotWorkbook = 4,    // empty, not a compound file, or no "Book"/"Workbook" stream
    kExitOldGeneration = 5,  // a raw BIFF2-BIFF4 file (Excel 4 and earlier)
    kExitEncrypted = 6,      // protected by a file password
    kExitDamaged = 7,        // a workbook whose container or records cannot be read
    kExitHostLimit = 8,      // the import needs a larger worksheet than --limit allows
    kExitNotFound = 9,       // no such visible worksheet or named range
    kExitOutput = 10,        // the output cannot be written
};

struct Failure {
    int exitCode = kExitOk;
    std::string subject;  // the file the reason is about
    std::string reason;   // in words, no trailing period

    bool failed() const { return exitCode != kExitOk; }
};

Failure MakeFailure(int exitCode, const std::string& subject, const std::string& reason);

// "0x80030109"
std::string HResultText(HRESULT hr);

// A damaged workbook: "damaged workbook: WHAT (HRESULT 0x...)", the HRESULT
// left out when the library met none (a record cut short, say).
Failure DamagedFailure(const std::string& subject, const std::string& what, HRESULT hr);

// DoImport's -19 for a workbook that is not encrypted, told by the HRESULT
// the library left: a shared string the workbook does not have (damage), the
// program's own junction refusing a cell, no transfer buffer, no memory; any
// other is a damaged workbook whose cells cannot be read.
Failure ImportPassFailure(const std::string& subject, HRESULT hr);

// "tarquell: SUBJECT: REASON" (or "tarquell: REASON" without a subject).
std::string FailureLine(const Failure& failure);

}  // namespace tqcli
