// The sub-commands. Each builds its whole output in `out` and reports a
// failure instead when it cannot do its work (then `out` is not written).
#pragma once

#include <string>

#include "failure.h"
#include "options.h"

namespace tqcli {

Failure RunInfo(const Options& options, std::string& out);
Failure RunSheets(const Options& options, std::string& out);
Failure RunNames(const Options& options, std::string& out);
Failure RunCat(const Options& options, std::string& out);
Failure RunCells(const Options& options, std::string& out);

// Runs the command the options name and writes its output (stdout, or the
// -o file of cat and cells); returns the exit code.
int RunCommand(const Options& options);

}  // namespace tqcli
