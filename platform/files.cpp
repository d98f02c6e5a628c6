// Placeholder: file attributes and status (to be implemented).
#include "tarquell/wintypes.h"

DWORD GetFileAttributesA(const char*) { return INVALID_FILE_ATTRIBUTES; }
int TQ_wstat64i32(const char16_t*, TQ_FileStatus*) { return -1; }
