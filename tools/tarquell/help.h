// --help texts and --version.
#pragma once

#include <string>

#include "options.h"

namespace tqcli {

// The program's overview (Command::kNone) or one sub-command's help.
std::string HelpText(Command command);
std::string VersionText();

}  // namespace tqcli
