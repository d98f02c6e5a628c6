// A workbook read from standard input (the file operand "-"): the whole of it
// is read once, on first use, and every pass then reads those bytes through
// the filter's workbook in memory, so a pipe works as a file does.
#pragma once

#include <string>

#include "host_filter.h"
#include "workbook.h"

namespace tqcli {

bool IsStandardInput(const std::string& path);

// What the probe of a file finds, for the bytes of standard input.
FileProbe ProbeStandardInput();

// Makes the filter's passes read standard input when `path` names it.
void AttachStandardInput(HostFilter& filter, const std::string& path);

// IsExcel5StreamNewer for standard input: 0 when "Book" was modified later
// than "Workbook", 1 when not, 2 when the times cannot be read.
unsigned int StandardInputBookNewer();

}  // namespace tqcli
