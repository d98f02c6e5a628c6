// Where the password for an encrypted workbook comes from, and keeping it
// out of sight: it is never printed, and its bytes are overwritten where
// this program held them once the command is done.
#pragma once

#include <string>

#include "failure.h"
#include "options.h"

namespace tqcli {

// The environment variable a password may come from.
constexpr const char kPasswordVariable[] = "TARQUELL_PASSWORD";

// Fills options.password from --password, else the first line of
// --password-file, else TARQUELL_PASSWORD; a failure when the file cannot
// be read.
Failure ResolvePassword(Options& options);

// Overwrites a string's bytes (all of its capacity) and empties it.
void WipeString(std::string& text);

// Overwrites the values of --password on the command line, so that what
// the system shows of the running program's arguments no longer holds them.
void HideArgumentPasswords(int argc, char** argv);

}  // namespace tqcli
