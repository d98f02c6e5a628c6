// The sub-commands. Each writes its output to `out` and reports a failure
// instead when it cannot do its work (then the output is thrown away).
#pragma once

#include <string>

#include "failure.h"
#include "options.h"
#include "text_sink.h"

namespace tqcli {

Failure RunInfo(const Options& options, TextSink& out);
Failure RunSheets(const Options& options, TextSink& out);
Failure RunNames(const Options& options, TextSink& out);
Failure RunCat(const Options& options, TextSink& out);
Failure RunCells(const Options& options, TextSink& out);

// Runs the command the options name and writes its output (stdout, or the
// -o file of cat and cells); returns the exit code.
int RunCommand(const Options& options);

}  // namespace tqcli
