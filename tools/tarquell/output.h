// Delivering a command's output: the whole text is made first, and only a
// command that succeeded writes it. A file named with -o appears complete or
// not at all: the text goes to a temporary file beside it, renamed over the
// target at the end.
#pragma once

#include <string>

#include "failure.h"

namespace tqcli {

// path "" or "-": standard output.
bool WriteOutput(const std::string& path, const std::string& text, Failure* failure);

}  // namespace tqcli
