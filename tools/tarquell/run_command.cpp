/*
 * Runs one command from opening its output to the exit code, printing a failure as one line on
 * stderr. Open comes first because it decides where the command's text goes.
 */
#include <cstdio>

#include "commands.h"
#include "output.h"

namespace tqcli {

int RunCommand(const Options& options) {
    Failure failure;
    OutputTarget out(options.haveOutput ? options.output : "");
    if (!out.Open(&failure)) {
        std::fprintf(stderr, "%s\n", FailureLine(failure).c_str());
        return failure.exitCode;
    }
    switch (options.command) {
    case Command::kInfo: failure = RunInfo(options, out); break;
    case Command::kSheets: failure = RunSheets(options, out); break;
    case Command::kNames: failure = RunNames(options, out); break;
    case Command::kCat: failure = RunCat(options, out); break;
    case Command::kCells: failure = RunCells(options, out); break;
    case Command::kNone: failure = MakeFailure(kExitUsage, "", "no command given"); break;
    }
    // After a failed command Commit is skipped, and the destructor of out removes any temporary
    // file. Commit reports through the same variable, so the next test covers both kinds of
    // failure.
    if (!failure.failed()) out.Commit(&failure);
    if (failure.failed()) {
        std::fprintf(stderr, "%s\n", FailureLine(failure).c_str());
        return failure.exitCode;
    }
    return kExitOk;
}

}  // namespace tqcli
