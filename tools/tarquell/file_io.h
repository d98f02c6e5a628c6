// File-descriptor helpers of the output: whole writes, an unlinked
// temporary file, and copying one file's contents to another descriptor.
#pragma once

#include <cstddef>

namespace tqcli {

// Writes all `size` bytes, retrying short writes; false with errno set.
bool WriteAll(int fd, const char* data, size_t size);

// A new temporary file in $TMPDIR (or /tmp, without one or when it fails) that
// has no name, so that it goes away with its last descriptor; -1 with errno set.
int OpenUnnamedTempFile();

// Copies the whole of the file `from` (from its start) to `to`; false with errno set.
bool CopyWholeFile(int from, int to);

}  // namespace tqcli
